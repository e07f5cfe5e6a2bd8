#include "command_line.h"

#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <algorithm>
#include <iostream>
#include <string_view>

#include "command_output.h"
#include "suggestions.h"

namespace vrxctl {
namespace {

constexpr std::string_view MORE_HELP = "Run with --help for more information.";

struct CommandExamples {
    std::string_view command;  // "" for the program, "gsensor read" for a nested command
    std::string_view lines;
};

constexpr CommandExamples EXAMPLES[] = {
    {"",
     "vrx4620ctl status\n"
     "vrx4620ctl --port /dev/ttyS4 get --value supply-voltage\n"
     "vrx4620ctl --json status | jq .supply_voltage.millivolts\n"
     "vrx4620ctl set --help"},
    {"info", "vrx4620ctl info\nvrx4620ctl --json info | jq -r .mcu_firmware.version_meaning"},
    {"status", "vrx4620ctl status\nvrx4620ctl --json status | jq .ignition.state"},
    {"get",
     "vrx4620ctl get supply-voltage      -> supply voltage: 12.4 V\n"
     "vrx4620ctl get --value ignition    -> on\n"
     "vrx4620ctl --json get fan-rpm | jq .fan_rpm.cpu"},
    {"set",
     "vrx4620ctl set power-off-delay 5m\n"
     "vrx4620ctl set leds red off green off red\n"
     "vrx4620ctl set led 3 green         (reads the LEDs, changes LED3, writes them back)\n"
     "vrx4620ctl set output 2 high\n"
     "vrx4620ctl set rtc-clock now"},
    {"load-defaults", "vrx4620ctl load-defaults && vrx4620ctl save"},
    {"save", "vrx4620ctl set wake-on-lan on && vrx4620ctl save"},
    {"gsensor", "vrx4620ctl gsensor axes\nvrx4620ctl gsensor read DEVID"},
    {"gsensor read", "vrx4620ctl gsensor read POWER_CTL\nvrx4620ctl gsensor read 0x32 6"},
    {"gsensor write", "vrx4620ctl gsensor write POWER_CTL 08\nvrx4620ctl gsensor write DATA_FORMAT 0x01"},
    {"gsensor axes", "vrx4620ctl gsensor axes\nvrx4620ctl --json gsensor axes | jq .z.g"},
    {"monitor", "vrx4620ctl monitor\nvrx4620ctl --json monitor | jq -c 'select(.event == \"alarm\")'"},
    {"bios", "vrx4620ctl bios\nvrx4620ctl --json bios | jq -r .bios_version"},
    {"config", "vrx4620ctl config export > fleet.toml\nvrx4620ctl config diff fleet.toml\n"
               "vrx4620ctl config apply fleet.toml && vrx4620ctl save"},
    {"config export", "vrx4620ctl config export > fleet.toml\nvrx4620ctl --json config export | jq .settings.fan_mode"},
    {"config diff", "vrx4620ctl config diff fleet.toml      -> fan-mode: smart -> manual (exit status 1)"},
    {"config apply", "vrx4620ctl config apply --dry-run fleet.toml\nvrx4620ctl config apply fleet.toml && vrx4620ctl save"},
    {"doctor", "vrx4620ctl doctor\nvrx4620ctl --json doctor | jq -c '.checks[] | select(.status != \"ok\")'"},
    {"service", "vrx4620ctl service status\nvrx4620ctl service hold && vrx4620ctl set fan-mode manual"},
    {"service status",
     "vrx4620ctl service status\n"
     "vrx4620ctl --json service status | jq '.clients | length'\n"
     "vrx4620ctl --port /tmp/vrx4620/board.sock service status   (a service started with --socket)"},
    {"service hold",
     "vrx4620ctl service hold              (the service leaves the board's settings alone)\n"
     "vrx4620ctl set fan-mode manual && vrx4620ctl service release"},
    {"service release", "vrx4620ctl service release           (the profile is applied again at once)"},
    {"completion",
     "vrx4620ctl completion bash > ~/.local/share/bash-completion/completions/vrx4620ctl\n"
     "source <(vrx4620ctl completion bash)"},
};

std::string Indented(std::string_view lines) {
    std::string text;
    std::size_t start = 0;
    while (start <= lines.size()) {
        std::size_t end = std::min(lines.find('\n', start), lines.size());
        text.append("  ").append(lines.substr(start, end - start)).append("\n");
        start = end + 1;
    }
    return text;
}

std::string ExamplesHelp(std::string_view command) {
    auto found = std::ranges::find(EXAMPLES, command, &CommandExamples::command);
    return found == std::end(EXAMPLES) ? "" : "Examples:\n" + Indented(found->lines);
}

std::string GlobalOptionsHelp(const CLI::App& app, const CLI::Option* version) {
    const CLI::Formatter formatter;
    std::string help = "Global options (before or after the command):\n";
    for (const CLI::Option* option : app.get_options()) {
        if (option->nonpositional() && option != app.get_help_ptr() && option != version) {
            help += formatter.make_option(option, false);
        }
    }
    return help;
}

std::string Joined(const std::string& first, const std::string& second) {
    return first.empty() ? second : first + "\n" + second;
}

void CompleteCommandHelp(CLI::App& command, const std::string& path, const std::string& global_options) {
    command.footer(Joined(command.get_footer(), Joined(ExamplesHelp(path), global_options)));
    for (CLI::App* nested : command.get_subcommands([](const CLI::App*) { return true; })) {
        CompleteCommandHelp(*nested, path + " " + nested->get_name(), global_options);
    }
}

// The command whose subcommand the user was naming: the last one chosen.
const CLI::App& LastChosen(const CLI::App& app) {
    std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? app : LastChosen(*chosen.back());
}

std::vector<std::string> SubcommandNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* nested : command.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(nested->get_name());
    }
    return names;
}

// A word left over where a command has subcommands to choose from.
std::optional<std::string> UnknownCommand(const CLI::App& app) {
    const CLI::App& command = LastChosen(app);
    std::vector<std::string> names = SubcommandNames(command);
    std::vector<std::string> left = app.remaining(true);
    auto word = std::ranges::find_if(left, [](const std::string& text) { return !text.starts_with('-'); });
    if (names.empty() || word == left.end()) {
        return std::nullopt;
    }
    return UnknownNameMessage("command", *word, names);
}

}  // namespace

void CompleteHelp(CLI::App& app, const CLI::Option* version) {
    const std::string global_options = GlobalOptionsHelp(app, version);
    for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        CompleteCommandHelp(*command, command->get_name(), global_options);
    }
    app.footer(Joined(ExamplesHelp(""), ExitStatusHelp()));
}

bool JsonRequested(int argc, char** argv) {
    return std::any_of(argv + 1, argv + argc,
                       [](const char* argument) { return std::string_view(argument) == "--json"; });
}

int ReportParseError(const CLI::App& app, const CLI::ParseError& error, const CommandOutput& output) {
    if (std::optional<std::string> unknown = UnknownCommand(app)) {
        return output.ReportWrongUsage(*unknown, MORE_HELP);
    }
    return output.ReportWrongUsage(error.what(), MORE_HELP);
}

int ReportMissingCommand(const CLI::App& app, const CommandOutput& output) {
    if (output.WantsJson()) {
        return output.Report(Failure::WrongUsage, "no command given; vrx4620ctl --help lists them");
    }
    std::cout << app.help() << std::flush;
    return EXIT_WRONG_USAGE;
}

int ShowVersion(const CommandOutput& output) {
    int major = 0;
    int minor = 0;
    Get_DLL_Version(&major, &minor);
    const std::string library = std::to_string(major) + "." + std::to_string(minor);
    if (output.WantsJson()) {
        output.PrintJson({{"version", TOOL_VERSION}, {"library_version", library}});
    } else {
        output.PrintLine("vrx4620ctl " + std::string(TOOL_VERSION));
        output.PrintLine("libVRX4620 " + library);
    }
    return EXIT_SUCCEEDED;
}

}  // namespace vrxctl
