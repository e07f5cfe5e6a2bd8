// A file of settings against the board: read what the board holds, compare,
// and apply, through the library's exports on a link that is already open.
// It prints nothing: a program (the tool, the service) reports the outcome
// of each setting through an ApplyReporter as the work goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings_file.h"

namespace vrxctl {

struct ReadFailure {
    const Setting* setting = nullptr;
    int result = 0;
};

struct SettingsReading {
    std::vector<BoardValue> values{};  // every setting asked for, unless `failure`
    std::optional<ReadFailure> failure{};
};

// Reads the settings one by one; stops at the first that cannot be read.
SettingsReading ReadBoardSettings(const std::vector<const Setting*>& settings);

// The library's version and the board's identity, as info shows them.
std::vector<const Setting*> IdentitySettings();
// "MCU firmware VRX46M05, PCB revision C, ...": the board's part of it.
std::string BoardIdentityText(const std::vector<BoardValue>& identity);

// A setting of the file that the board holds otherwise.
struct Difference {
    const Setting* setting = nullptr;
    Values board{};
    Values wanted{};  // the file's, with the fields it leaves to the board filled in
};

// `board` holds a reading of every setting of `file`.
std::vector<Difference> Differences(const SettingsFile& file, const std::vector<BoardValue>& board);

enum class Outcome {
    Unchanged,    // the board already held it
    WouldChange,  // dry run
    Changed,      // written and read back
    Failed,       // the write failed, or the board reports something else afterwards
    NotWritten,   // left alone after an earlier failure
};

std::string_view OutcomeName(Outcome outcome);  // "changed", "not_written", ...

struct SettingOutcome {
    const Setting* setting = nullptr;
    Outcome outcome = Outcome::Unchanged;
    Values before{};  // as read first; empty for the clock, which cannot be read
    Values after{};   // as read back (for the clock: what was written); the wanted values unless changed
    Values wanted{};  // the file's, with the fields it leaves to the board filled in
    int result = 1;  // the failed request's result code (DEV_OK otherwise)
    std::string failure{};  // what failed: "set fan-mode", or the read-back that differs
};

class ApplyReporter {
public:
    virtual ~ApplyReporter() = default;
    // Once per setting of the file (and for the clock when it is set), in
    // the order of writing.
    virtual void Report(const SettingOutcome& outcome) = 0;
};

enum class ApplyMode { Write, DryRun };

struct ApplySummary {
    std::optional<ReadFailure> read_failure{};  // before anything was written
    std::vector<SettingOutcome> outcomes{};
    bool Complete() const;
    std::vector<std::string> Named(Outcome outcome) const;
};

// Reads every setting of the file, then writes those that differ in the
// table's order (the clock, from this computer's local time, right before
// a wake-up time), reading each back. Stops at the first failure; the
// settings after it that differ are reported as not written.
ApplySummary ApplySettings(const SettingsFile& file, ApplyMode mode, ApplyReporter& reporter);

}  // namespace vrxctl
