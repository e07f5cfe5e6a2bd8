// config export, diff and apply: a vehicle's settings as a file, through the
// board_config module, which does the work and reports each setting back.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <chrono>
#include <iostream>
#include <memory>

#include "board_config.h"
#include "command_line.h"
#include "command_registry.h"
#include "device_session.h"
#include "library_environment.h"
#include "local_clock.h"

namespace vrxctl {
namespace {


std::string CommaSeparated(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined.empty() ? "none" : joined;
}

// Reads what is asked for; a failed read is reported, and the exit status
// comes back instead.
std::optional<std::vector<BoardValue>> ReadOrReport(const CommandOutput& output,
                                                    const std::vector<const Setting*>& settings,
                                                    Failure failure = Failure::RequestFailed) {
    SettingsReading reading = ReadBoardSettings(settings);
    if (!reading.failure) return std::move(reading.values);
    const std::string action = "get " + std::string(reading.failure->setting->name);
    Json error = RequestFailureJson(action, reading.failure->result);
    output.Report(failure, error["message"].get<std::string>(),
                  {{"action", action}, {"result", error["result"]}});
    return std::nullopt;
}

// ---- export ------------------------------------------------------------------

std::string LibraryVersion() {
    int major = 0;
    int minor = 0;
    Get_DLL_Version(&major, &minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

std::vector<std::string> ExportHeader(const std::vector<BoardValue>& identity, const std::string& time) {
    return {"VRX4620 board settings, for vrx4620ctl config diff and config apply",
            "exported " + time + " from " + LibraryPort() + " by vrx4620ctl " + std::string(TOOL_VERSION) +
                " (libVRX4620 " + LibraryVersion() + ")",
            "board: " + BoardIdentityText(identity),
            "The board's clock is not kept here: apply sets it from the computer's local time before it",
            "writes a wake-up time. Leave out any setting that the vehicles are to keep as they are."};
}

Json SettingsJson(const std::vector<BoardValue>& values) {
    Json object = Json::object();
    for (const BoardValue& value : values) object[value.setting->JsonKey()] = value.setting->ToJson(value.values);
    return object;
}

int ExportSettings(const CommandOutput& output) {
    const std::string time = LocalTimestamp(std::chrono::system_clock::now());
    std::optional<std::vector<BoardValue>> identity = ReadOrReport(output, IdentitySettings());
    if (!identity) return EXIT_FAILED;
    std::optional<std::vector<BoardValue>> settings = ReadOrReport(output, FileSettings());
    if (!settings) return EXIT_FAILED;
    if (output.WantsJson()) {
        output.PrintJson({{"exported_at", time},
                          {"port", LibraryPort()},
                          {"board", SettingsJson(*identity)},
                          {"settings", SettingsJson(*settings)}});
    } else {
        std::string text = FormatSettingsFile(ExportHeader(*identity, time), *settings);
        text.pop_back();  // PrintLine ends it
        output.PrintLine(text);
    }
    return EXIT_SUCCEEDED;
}

// ---- the file ------------------------------------------------------------------

// Each problem is named; the last (or with --json, the first) carries the
// consequence in the error report.
int ReportBadFile(const CommandOutput& output, const SettingsFile& file, std::string_view consequence) {
    const std::vector<FileProblem>& all = file.problems;
    Json problems = Json::array();
    for (const FileProblem& problem : all) problems.push_back({{"line", problem.line}, {"reason", problem.reason}});
    std::string message;
    if (output.WantsJson()) {
        message = file.ProblemText(all.front());
        if (all.size() > 1) message += " (and " + std::to_string(all.size() - 1) + " more)";
    } else {
        for (std::size_t i = 0; i + 1 < all.size(); ++i) std::cerr << "vrx4620ctl: " << file.ProblemText(all[i]) << "\n";
        message = file.ProblemText(all.back());
    }
    return output.Report(Failure::BadFile, message + std::string(consequence),
                         {{"file", file.name}, {"problems", problems}});
}

// The file is read and checked in full before the port is opened.
template <typename Work>
int WithValidFile(const CommandOutput& output, const std::string& path, std::string_view consequence, Work work) {
    const SettingsFile file = ReadSettingsFile(path);
    if (!file.Valid()) return ReportBadFile(output, file, consequence);
    return RunConnected(output, [&] { return work(file); });
}

// ---- diff ------------------------------------------------------------------

std::string Change(const Setting& setting, const Values& from, const Values& to) {
    return setting.Describe(from) + " -> " + setting.Describe(to);
}

constexpr int EXIT_DIFFERS = 1;

int DiffSettings(const CommandOutput& output, const SettingsFile& file) {
    std::optional<std::vector<BoardValue>> board = ReadOrReport(output, file.Settings(), Failure::CompareFailed);
    if (!board) return ExitStatus(Failure::CompareFailed);
    const std::vector<Difference> differences = Differences(file, *board);
    if (output.WantsJson()) {
        Json listed = Json::array();
        for (const Difference& difference : differences) {
            listed.push_back({{"setting", difference.setting->name},
                              {"board", difference.setting->ToJson(difference.board)},
                              {"file", difference.setting->ToJson(difference.wanted)}});
        }
        output.PrintJson({{"file", file.name}, {"same", differences.empty()}, {"differences", listed}});
    } else {
        for (const Difference& difference : differences) {
            const Setting& setting = *difference.setting;
            output.PrintLine(std::string(setting.name) + ": " + Change(setting, difference.board, difference.wanted));
        }
    }
    return differences.empty() ? EXIT_SUCCEEDED : EXIT_DIFFERS;
}

// ---- apply ------------------------------------------------------------------

std::string OutcomeText(const SettingOutcome& outcome) {
    const Setting& setting = *outcome.setting;
    const std::string name(setting.name);
    switch (outcome.outcome) {
        case Outcome::Unchanged: return name + ": unchanged";
        case Outcome::NotWritten: return name + ": not written";
        case Outcome::WouldChange: return name + ": would change, " + Change(setting, outcome.before, outcome.after);
        case Outcome::Changed:
            if (outcome.before.empty()) {
                return name + ": set to " + setting.Describe(outcome.after) + " (this computer's local time)";
            }
            return name + ": changed, " + Change(setting, outcome.before, outcome.after);
        case Outcome::Failed:
            return name + ": failed, " +
                   (outcome.result != DEV_OK ? outcome.failure + ": " + ResultText(outcome.result) : outcome.failure);
    }
    return name;
}

Json OutcomeJson(const SettingOutcome& outcome) {
    const Setting& setting = *outcome.setting;
    Json object{{"setting", setting.name}, {"outcome", OutcomeName(outcome.outcome)}};
    if (!outcome.before.empty()) object["before"] = setting.ToJson(outcome.before);
    object["after"] = setting.ToJson(outcome.after);
    if (outcome.outcome == Outcome::Failed) {
        object["error"] = outcome.result != DEV_OK ? RequestFailureJson(outcome.failure, outcome.result)
                                                   : ErrorJson(Failure::RequestFailed, outcome.failure);
    }
    return object;
}

// Each setting's line as soon as it is done; JSON waits for the whole.
class PrintingReporter : public ApplyReporter {
public:
    explicit PrintingReporter(const CommandOutput& output) : m_output(output) {}
    void Report(const SettingOutcome& outcome) override {
        if (!m_output.WantsJson()) m_output.PrintLine(OutcomeText(outcome));
    }

private:
    const CommandOutput& m_output;
};

std::string StopMessage(const SettingsFile& file, const ApplySummary& summary) {
    return "applying " + file.name + " stopped at " + summary.Named(Outcome::Failed).front() +
           ", which failed; written: " + CommaSeparated(summary.Named(Outcome::Changed)) +
           "; not written: " + CommaSeparated(summary.Named(Outcome::NotWritten));
}

int ApplyFile(const CommandOutput& output, const SettingsFile& file, ApplyMode mode) {
    PrintingReporter reporter(output);
    const ApplySummary summary = ApplySettings(file, mode, reporter);
    if (summary.read_failure) {
        const std::string action = "get " + std::string(summary.read_failure->setting->name);
        return output.ReportFailure(action + " (nothing was written)", summary.read_failure->result);
    }
    const bool complete = summary.Complete();
    const std::string stop = complete ? "" : StopMessage(file, summary);
    if (output.WantsJson()) {
        Json outcomes = Json::array();
        for (const SettingOutcome& outcome : summary.outcomes) outcomes.push_back(OutcomeJson(outcome));
        Json report{{"file", file.name},
                    {"dry_run", mode == ApplyMode::DryRun},
                    {"complete", complete},
                    {"settings", outcomes},
                    {"written", summary.Named(Outcome::Changed)},
                    {"not_written", summary.Named(Outcome::NotWritten)}};
        if (!complete) report["failure"] = ErrorJson(Failure::RequestFailed, stop);
        output.PrintJson(report);
        return complete ? EXIT_SUCCEEDED : EXIT_FAILED;
    }
    if (!complete) return output.Report(Failure::RequestFailed, stop);
    const std::size_t changed = summary.Named(mode == ApplyMode::DryRun ? Outcome::WouldChange : Outcome::Changed).size();
    output.PrintLine((mode == ApplyMode::DryRun ? "dry run of " : "applied ") + file.name + ": " +
                     std::to_string(changed) + (mode == ApplyMode::DryRun ? " would change, " : " changed, ") +
                     std::to_string(summary.Named(Outcome::Unchanged).size()) + " unchanged");
    return EXIT_SUCCEEDED;
}

}  // namespace

void SetUpConfigExport(CLI::App& command, CommandContext context) {
    WhenChosenWithBoard(command, context, ExportSettings);
}

void SetUpConfigDiff(CLI::App& command, CommandContext context) {
    auto path = std::make_shared<std::string>();
    command.add_option("FILE", *path, "the settings file (TOML, as config export writes it)")->required();
    WhenChosen(command, context, [path](const CommandOutput& output) {
        return WithValidFile(output, *path, "", [&](const SettingsFile& file) { return DiffSettings(output, file); });
    });
}

void SetUpConfigApply(CLI::App& command, CommandContext context) {
    auto path = std::make_shared<std::string>();
    auto dry_run = std::make_shared<bool>(false);
    command.add_option("FILE", *path, "the settings file (TOML, as config export writes it)")->required();
    command.add_flag("--dry-run", *dry_run, "show what would change, and write nothing");
    WhenChosen(command, context, [path, dry_run](const CommandOutput& output) {
        const ApplyMode mode = *dry_run ? ApplyMode::DryRun : ApplyMode::Write;
        return WithValidFile(output, *path, "; nothing was written",
                             [&](const SettingsFile& file) { return ApplyFile(output, file, mode); });
    });
}

}  // namespace vrxctl
