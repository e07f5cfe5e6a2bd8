#include "board_config.h"

#include <VRX4620.h>

#include <algorithm>
#include <array>

#include "local_clock.h"

namespace vrxctl {
namespace {

// The board wakes the computer when its clock reaches the wake-up time, so
// the clock is set from this computer's time of day before a new wake-up
// time, as the utility does; it cannot be read back, so it is in no file.
constexpr std::string_view CLOCK = "rtc-clock";
constexpr std::string_view WAKE_UP_TIME = "wake-up-time";
// Part of the identity that `info` shows, but the computer's, not the board's.
constexpr std::string_view LIBRARY_VERSION = "library-version";

constexpr std::array OUTCOME_NAMES{
    std::pair{Outcome::Unchanged, std::string_view("unchanged")},
    std::pair{Outcome::WouldChange, std::string_view("would_change")},
    std::pair{Outcome::Changed, std::string_view("changed")},
    std::pair{Outcome::Failed, std::string_view("failed")},
    std::pair{Outcome::NotWritten, std::string_view("not_written")},
};

Values Wanted(const Values& file, const Values& board) {
    Values wanted = file;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] == KEEP_CURRENT) wanted[i] = board[i];
    }
    return wanted;
}

const Values* BoardValuesOf(const std::vector<BoardValue>& board, const Setting* setting) {
    auto found = std::ranges::find(board, setting, &BoardValue::setting);
    return found == board.end() ? nullptr : &found->values;
}

class Applier {
public:
    Applier(ApplyMode mode, ApplyReporter& reporter) : m_mode(mode), m_reporter(reporter) {}

    void Apply(const FileSetting& entry, const Values& board) {
        SettingOutcome outcome;
        outcome.setting = entry.setting;
        outcome.before = board;
        outcome.wanted = Wanted(entry.values, board);
        outcome.after = outcome.wanted;
        if (outcome.after == board) {
            outcome.outcome = Outcome::Unchanged;
        } else if (m_stopped) {
            outcome.outcome = Outcome::NotWritten;
        } else if (m_mode == ApplyMode::DryRun) {
            outcome.outcome = Outcome::WouldChange;
        } else if (entry.setting->name != WAKE_UP_TIME || SetClock()) {
            Write(outcome);
        } else {
            outcome.outcome = Outcome::NotWritten;
        }
        Record(outcome);
    }

    std::vector<SettingOutcome> TakeOutcomes() { return std::move(m_outcomes); }

private:
    void Record(const SettingOutcome& outcome) {
        m_stopped = m_stopped || outcome.outcome == Outcome::Failed;
        m_outcomes.push_back(outcome);
        m_reporter.Report(outcome);
    }

    bool SetClock() {
        const Setting& clock = *FindSetting(CLOCK);
        const TimeOfDay now = LocalTimeOfDay();
        SettingOutcome outcome;
        outcome.setting = &clock;
        outcome.after = {now.hour, now.minute, now.second};
        outcome.result = WriteSetting(clock, outcome.after);
        outcome.outcome = outcome.result == DEV_OK ? Outcome::Changed : Outcome::Failed;
        if (outcome.result != DEV_OK) outcome.failure = "set " + std::string(CLOCK);
        Record(outcome);
        return outcome.result == DEV_OK;
    }

    static void Write(SettingOutcome& outcome) {
        const Setting& setting = *outcome.setting;
        outcome.outcome = Outcome::Failed;
        outcome.result = WriteSetting(setting, outcome.after);
        if (outcome.result != DEV_OK) {
            outcome.failure = "set " + std::string(setting.name);
            return;
        }
        const Values wanted = outcome.after;
        Reading reading = ReadSetting(setting);
        outcome.result = reading.result;
        if (reading.result != DEV_OK) {
            outcome.failure = "get " + std::string(setting.name) + " after setting it";
            return;
        }
        outcome.after = reading.values;
        if (reading.values != wanted) {
            outcome.failure = "the board reports " + setting.Describe(reading.values) + " after setting " +
                              setting.Describe(wanted);
            return;
        }
        outcome.outcome = Outcome::Changed;
    }

    ApplyMode m_mode;
    ApplyReporter& m_reporter;
    bool m_stopped = false;
    std::vector<SettingOutcome> m_outcomes;
};

}  // namespace

std::string_view OutcomeName(Outcome outcome) {
    auto found = std::ranges::find(OUTCOME_NAMES, outcome, &std::pair<Outcome, std::string_view>::first);
    return found->second;
}

SettingsReading ReadBoardSettings(const std::vector<const Setting*>& settings) {
    SettingsReading reading;
    for (const Setting* setting : settings) {
        Reading one = ReadSetting(*setting);
        if (one.result != DEV_OK) {
            reading.failure = ReadFailure{setting, one.result};
            break;
        }
        reading.values.push_back({setting, std::move(one.values)});
    }
    return reading;
}

std::vector<const Setting*> IdentitySettings() {
    std::vector<const Setting*> settings;
    for (const Setting& setting : Settings()) {
        if (setting.group == SettingGroup::Identity) settings.push_back(&setting);
    }
    return settings;
}

std::string BoardIdentityText(const std::vector<BoardValue>& identity) {
    std::string text;
    for (const BoardValue& value : identity) {
        if (value.setting->name == LIBRARY_VERSION) continue;
        text += (text.empty() ? "" : ", ") + std::string(value.setting->label) + " " +
                value.setting->Describe(value.values);
    }
    return text;
}

std::vector<Difference> Differences(const SettingsFile& file, const std::vector<BoardValue>& board) {
    std::vector<Difference> differences;
    for (const FileSetting& entry : file.settings) {
        const Values* on_board = BoardValuesOf(board, entry.setting);
        if (on_board == nullptr) continue;
        Values wanted = Wanted(entry.values, *on_board);
        if (wanted != *on_board) differences.push_back({entry.setting, *on_board, std::move(wanted)});
    }
    return differences;
}

bool ApplySummary::Complete() const {
    return !read_failure && std::ranges::none_of(outcomes, [](const SettingOutcome& outcome) {
        return outcome.outcome == Outcome::Failed || outcome.outcome == Outcome::NotWritten;
    });
}

std::vector<std::string> ApplySummary::Named(Outcome outcome) const {
    std::vector<std::string> names;
    for (const SettingOutcome& each : outcomes) {
        if (each.outcome == outcome) names.emplace_back(each.setting->name);
    }
    return names;
}

ApplySummary ApplySettings(const SettingsFile& file, ApplyMode mode, ApplyReporter& reporter) {
    ApplySummary summary;
    SettingsReading board = ReadBoardSettings(file.Settings());
    if (board.failure) {
        summary.read_failure = board.failure;
        return summary;
    }
    Applier applier(mode, reporter);
    for (const FileSetting& entry : file.settings) {
        applier.Apply(entry, *BoardValuesOf(board.values, entry.setting));
    }
    summary.outcomes = applier.TakeOutcomes();
    return summary;
}

}  // namespace vrxctl
