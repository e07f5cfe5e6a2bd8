// The settings saved by save-to-flash, one "key value..." line per setting,
// e.g. "leds 0 1 2 0 1". Written to a temporary file that then replaces the
// old one, so a reader never sees half a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board.h"

namespace vrxsim {

std::string FormatSettings(const SettingValues& values);
// Settings a line leaves out keep their defaults. Nothing on a line that is
// not a known key with a value the host may write; then `error` says where.
std::optional<SettingValues> ParseSettings(std::string_view text, std::string& error);

class StateFile {
public:
    explicit StateFile(std::string path) : m_path(std::move(path)) {}

    bool Enabled() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // The saved settings; the defaults when there is no file, and when it is
    // corrupt, after a warning on standard error.
    SettingValues Load() const;
    bool Save(const SettingValues& values) const;
    // Whether Save can work: the path names no directory or other special
    // file, and its directory is there and writable. Else `error` says why.
    bool CheckWritable(std::string& error) const;

private:
    std::string m_path;
};

}  // namespace vrxsim
