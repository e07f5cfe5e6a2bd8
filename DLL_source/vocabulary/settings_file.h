// A vehicle's settings as a TOML file: the settings of the table that the
// board lets us write and reports back, keyed by their names, each holding
// the arguments `set` takes ("fan-mode" = "manual", "fan-values" = [37, 0,
// 100]). Reading checks the whole file before anything is done with it;
// nothing here touches the board.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_table.h"

namespace vrxctl {

// A setting a file may hold: written and read back through the table. The
// board's clock is not one, as it cannot be read back.
bool IsFileSetting(const Setting& setting);
std::vector<const Setting*> FileSettings();

struct FileSetting {
    const Setting* setting = nullptr;
    // KEEP_CURRENT in a field the file leaves to the board ("watchdog" =
    // "on" keeps the time-out).
    Values values{};
    int line = 0;
};

// What is wrong with a file, at a line of it (0: the file as a whole).
struct FileProblem {
    int line = 0;
    std::string reason{};
};

struct SettingsFile {
    std::string name{};                   // as the user gave it
    std::vector<FileSetting> settings{};  // in the table's order
    std::vector<FileProblem> problems{};  // when not empty, `settings` is not to be used
    bool Valid() const { return problems.empty(); }
    std::vector<const Setting*> Settings() const;
    // "fleet.toml:3: unknown setting 'fan-mod'; did you mean 'fan-mode'?"
    std::string ProblemText(const FileProblem& problem) const;
};

SettingsFile ParseSettingsFile(std::string_view text, const std::string& name);
SettingsFile ReadSettingsFile(const std::string& path);

// One setting as read from the board.
struct BoardValue {
    const Setting* setting = nullptr;
    Values values{};
};

// The file `export` writes: the header lines as comments, then each setting
// with a comment giving its allowed values.
std::string FormatSettingsFile(const std::vector<std::string>& header, const std::vector<BoardValue>& settings);

}  // namespace vrxctl
