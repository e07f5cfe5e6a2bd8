// get, set, status and info: all of them read or write rows of the settings table.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <algorithm>
#include <memory>

#include "command_output.h"
#include "command_registry.h"
#include "device_session.h"
#include "library_environment.h"
#include "settings_table.h"

namespace vrxctl {
namespace {

struct SettingLine {
    std::string label;
    std::string text;
};

std::string FailureText(int result_code) { return "? (" + ResultText(result_code) + ")"; }

// The value read, or in its place the error object of the failed read.
Json ReadingJson(const Setting& setting, const Reading& reading) {
    if (reading.result != DEV_OK) {
        return {{"error", RequestFailureJson("get " + std::string(setting.name), reading.result)}};
    }
    return setting.ToJson(reading.values);
}

// Lines are printed as they are read, so the labels' width is fixed first.
std::size_t WidestLabel(bool (*wanted)(const Setting&)) {
    std::size_t widest = 0;
    for (const Setting& setting : Settings()) {
        if (setting.Readable() && wanted(setting)) widest = std::max(widest, setting.label.size());
    }
    return widest;
}

std::string AlignedLine(std::string_view label, std::size_t widest, const std::string& text) {
    return std::string(label) + ":" + std::string(widest - label.size() + 2, ' ') + text;
}

// Three time-outs in a row: the board has stopped answering, and the rest
// would only add a second each.
constexpr int TIMEOUTS_BEFORE_GIVING_UP = 3;

// Reads every readable setting the filter lets through; a failed read shows
// "?" with the failure and the others still print, unless the board stops
// answering and `keep_going` is off.
int ShowSettings(const CommandOutput& output, bool (*wanted)(const Setting&), bool keep_going = false) {
    const std::size_t widest = WidestLabel(wanted);
    Json object = Json::object();
    bool all_read = true;
    int timeouts_in_a_row = 0;
    for (const Setting& setting : Settings()) {
        if (!setting.Readable() || !wanted(setting)) {
            continue;
        }
        Reading reading = ReadSetting(setting);
        bool read = reading.result == DEV_OK;
        all_read = all_read && read;
        timeouts_in_a_row = reading.result == DEV_ERR_TIMEOUT ? timeouts_in_a_row + 1 : 0;
        if (timeouts_in_a_row == TIMEOUTS_BEFORE_GIVING_UP && !keep_going) {
            return ReportNoAnswer(output, LibraryPort());
        }
        object[setting.JsonKey()] = ReadingJson(setting, reading);
        if (!output.WantsJson()) {
            output.PrintLine(AlignedLine(setting.label, widest,
                                         read ? setting.Describe(reading.values) : FailureText(reading.result)));
        }
    }
    if (output.WantsJson()) {
        output.PrintJson(object);
    }
    return all_read ? EXIT_SUCCEEDED : EXIT_FAILED;
}

// ValueOnly leaves out the label, for scripts that want just the text.
enum class Shown { WithLabel, ValueOnly };

void PrintSetting(const CommandOutput& output, const Setting& setting, std::span<const int> values,
                  Shown shown = Shown::WithLabel) {
    if (output.WantsJson()) {
        output.PrintJson({{setting.JsonKey(), setting.ToJson(values)}});
    } else if (shown == Shown::ValueOnly) {
        output.PrintLine(setting.Describe(values));
    } else {
        output.PrintLine(std::string(setting.label) + ": " + setting.Describe(values));
    }
}

int ShowOneSetting(const CommandOutput& output, const Setting& setting, Shown shown = Shown::WithLabel) {
    Reading reading = ReadSetting(setting);
    if (reading.result != DEV_OK) {
        return output.ReportFailure("get " + std::string(setting.name), reading.result);
    }
    PrintSetting(output, setting, reading.values, shown);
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

int ChangeItem(const CommandOutput& output, const Setting& whole, const ItemChange& change) {
    Reading reading = ReadSetting(whole);
    if (reading.result != DEV_OK) {
        return output.ReportFailure("get " + std::string(whole.name), reading.result);
    }
    reading.values[change.index] = change.value;
    return ChangeSetting(output, whole, reading.values);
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

std::string ItemsList() {
    std::string list;
    for (const ItemSetting& item : ItemSettings()) {
        list += "  " + std::string(item.name) + " " + item.ArgumentSyntax() + "\n      " + item.Help() + "\n";
    }
    return list;
}

constexpr std::string_view GET_USAGE = "usage: vrx4620ctl get [--value] SETTING   (vrx4620ctl get --help lists them)";
constexpr std::string_view SET_USAGE = "usage: vrx4620ctl set SETTING VALUES...   (vrx4620ctl set --help lists them)";

std::string SetUsage(std::string_view name, const std::string& syntax) {
    return "usage: vrx4620ctl set " + std::string(name) + " " + syntax;
}

bool IsIdentity(const Setting& setting) { return setting.group == SettingGroup::Identity; }
bool IsAny(const Setting&) { return true; }

}  // namespace

void SetUpInfo(CLI::App& info, CommandContext context) {
    WhenChosenWithBoard(info, context, [](const CommandOutput& output) { return ShowSettings(output, IsIdentity); });
}

void SetUpStatus(CLI::App& status, CommandContext context) {
    auto keep_going = std::make_shared<bool>(false);
    status.add_flag("--keep-going", *keep_going,
                     "read every value even when the board does not answer (each then takes a second)");
    WhenChosen(status, context, [keep_going](const CommandOutput& output) {
        return RunConnected(
            output, [&] { return ShowSettings(output, IsAny, *keep_going); },
            *keep_going ? FirstRequest::Skip : FirstRequest::Probe);
    });
}

void SetUpGet(CLI::App& get, CommandContext context) {
    auto name = std::make_shared<std::string>();
    auto value_only = std::make_shared<bool>(false);
    get.add_option("SETTING", *name, "the value to show")->required();
    get.add_flag("--value", *value_only, "print only the value's text, without its label (no effect with --json)");
    get.footer(SettingsList(&Setting::Readable, false));
    WhenChosen(get, context, [name, value_only](const CommandOutput& output) {
        Shown shown = *value_only ? Shown::ValueOnly : Shown::WithLabel;
        return RunChecked(output, SettingNamed(*name, &Setting::Readable, "read", SettingNames(&Setting::Readable)),
                          GET_USAGE,
                          [&](const Setting* setting) { return ShowOneSetting(output, *setting, shown); });
    });
}

void SetUpSet(CLI::App& set, CommandContext context) {
    auto name = std::make_shared<std::string>();
    auto arguments = std::make_shared<std::vector<std::string>>();
    set.add_option("SETTING", *name, "the setting to change")->required();
    set.add_option("VALUES", *arguments, "the new value or values")->required();
    set.footer(SettingsList(&Setting::Writable, true) + ItemsList());
    WhenChosen(set, context, [name, arguments](const CommandOutput& output) {
        if (const ItemSetting* item = FindItemSetting(*name)) {
            return RunChecked(output, item->ParseArguments(*arguments), SetUsage(item->name, item->ArgumentSyntax()),
                              [&](const ItemChange& change) { return ChangeItem(output, item->Whole(), change); });
        }
        Checked<const Setting*> setting = SettingNamed(*name, &Setting::Writable, "changed", ChangeableNames());
        if (!setting.value) {
            return output.ReportWrongUsage(setting.error, SET_USAGE);
        }
        const Setting& chosen = **setting.value;
        return RunChecked(output, chosen.ParseArguments(*arguments), SetUsage(chosen.name, chosen.ArgumentSyntax()),
                          [&](const Values& values) { return ChangeSetting(output, chosen, values); });
    });
}

}  // namespace vrxctl
