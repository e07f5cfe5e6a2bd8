// get, set, status and info: all of them read or write rows of the settings table.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <algorithm>
#include <memory>

#include "command_output.h"
#include "command_registry.h"
#include "device_session.h"
#include "settings_table.h"

namespace vrxctl {
namespace {

struct SettingLine {
    std::string label;
    std::string text;
};

std::string FailureText(int result_code) { return "? (" + ResultText(result_code) + ")"; }

void PrintAligned(const CommandOutput& output, const std::vector<SettingLine>& lines) {
    std::size_t widest = 0;
    for (const SettingLine& line : lines) {
        widest = std::max(widest, line.label.size());
    }
    for (const SettingLine& line : lines) {
        output.PrintLine(line.label + ":" + std::string(widest - line.label.size() + 2, ' ') + line.text);
    }
}

// Reads every readable setting the filter lets through; a failed read shows
// "?" with the failure and the others still print.
int ShowSettings(const CommandOutput& output, bool (*wanted)(const Setting&)) {
    std::vector<SettingLine> lines;
    Json object = Json::object();
    bool all_read = true;
    for (const Setting& setting : Settings()) {
        if (!setting.Readable() || !wanted(setting)) {
            continue;
        }
        Reading reading = ReadSetting(setting);
        bool read = reading.result == DEV_OK;
        all_read = all_read && read;
        std::string name(setting.name);
        object[name] = read ? setting.ToJson(reading.values) : Json{{"error", ResultJson(reading.result)}};
        lines.push_back({std::string(setting.label), read ? setting.Describe(reading.values)
                                                          : FailureText(reading.result)});
    }
    if (output.WantsJson()) {
        output.PrintJson(object);
    } else {
        PrintAligned(output, lines);
    }
    return all_read ? EXIT_SUCCEEDED : EXIT_FAILED;
}

void PrintSetting(const CommandOutput& output, const Setting& setting, std::span<const int> values) {
    if (output.WantsJson()) {
        output.PrintJson({{std::string(setting.name), setting.ToJson(values)}});
    } else {
        output.PrintLine(std::string(setting.label) + ": " + setting.Describe(values));
    }
}

int ShowOneSetting(const CommandOutput& output, const Setting& setting) {
    Reading reading = ReadSetting(setting);
    if (reading.result != DEV_OK) {
        return output.ReportFailure("get " + std::string(setting.name), reading.result);
    }
    PrintSetting(output, setting, reading.values);
    return EXIT_SUCCEEDED;
}

// Writes, then shows what the board reports now (or what was sent, when
// the board cannot report it).
int ChangeSetting(const CommandOutput& output, const Setting& setting, const Values& values) {
    int result = WriteSetting(setting, values);
    if (result != DEV_OK) {
        return output.ReportFailure("set " + std::string(setting.name), result);
    }
    if (!setting.Readable()) {
        PrintSetting(output, setting, values);
        return EXIT_SUCCEEDED;
    }
    return ShowOneSetting(output, setting);
}

std::string SettingsList(bool (Setting::*which)() const, bool with_arguments) {
    std::string list = "Settings:\n";
    for (const Setting& setting : Settings()) {
        if (!(setting.*which)()) {
            continue;
        }
        std::string arguments = with_arguments ? " " + setting.ArgumentSyntax() : "";
        list += "  " + std::string(setting.name) + arguments + "\n      " + setting.help + "\n";
    }
    return list;
}

std::string SetUsage(const Setting& setting) {
    return "usage: vrx4620ctl set " + std::string(setting.name) + " " + setting.ArgumentSyntax();
}

bool IsIdentity(const Setting& setting) { return setting.group == SettingGroup::Identity; }
bool IsAny(const Setting&) { return true; }

}  // namespace

void AddInfoCommand(CLI::App& app, CommandContext context) {
    CLI::App* info = app.add_subcommand(
        "info", "Show the library version and the board's identity: MCU firmware, PCB revision, DTP and "
                "boot loader versions, power board version, expansion board ids");
    WhenChosenWithBoard(*info, context, [](const CommandOutput& output) { return ShowSettings(output, IsIdentity); });
}

void AddStatusCommand(CLI::App& app, CommandContext context) {
    CLI::App* status = app.add_subcommand("status", "Show every value the board reports, one per line");
    WhenChosenWithBoard(*status, context, [](const CommandOutput& output) { return ShowSettings(output, IsAny); });
}

void AddGetCommand(CLI::App& app, CommandContext context) {
    CLI::App* get = app.add_subcommand("get", "Show one value of the board");
    auto name = std::make_shared<std::string>();
    get->add_option("SETTING", *name, "the value to show")
        ->required()
        ->check(CLI::IsMember(SettingNames(&Setting::Readable)));
    get->footer(SettingsList(&Setting::Readable, false));
    WhenChosenWithBoard(*get, context,
                        [name](const CommandOutput& output) { return ShowOneSetting(output, *FindSetting(*name)); });
}

void AddSetCommand(CLI::App& app, CommandContext context) {
    CLI::App* set = app.add_subcommand("set", "Change one setting of the board, then show what the board reports");
    auto name = std::make_shared<std::string>();
    auto arguments = std::make_shared<std::vector<std::string>>();
    set->add_option("SETTING", *name, "the setting to change")
        ->required()
        ->check(CLI::IsMember(SettingNames(&Setting::Writable)));
    set->add_option("VALUES", *arguments, "the new value or values")->required();
    set->footer(SettingsList(&Setting::Writable, true));
    WhenChosen(*set, context, [name, arguments](const CommandOutput& output) {
        const Setting& setting = *FindSetting(*name);
        return RunChecked(output, setting.ParseArguments(*arguments), SetUsage(setting),
                          [&](const Values& values) { return ChangeSetting(output, setting, values); });
    });
}

}  // namespace vrxctl
