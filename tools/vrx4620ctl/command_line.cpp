#include "command_line.h"

#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <algorithm>
#include <iostream>
#include <string_view>

#include "command_output.h"
#include "tool_commands.h"
#include "suggestions.h"

namespace vrxctl {
namespace {

constexpr std::string_view MORE_HELP = "Run with --help for more information.";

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
    const std::string_view examples = ExamplesOf(command);
    return examples.empty() ? "" : "Examples:\n" + Indented(examples);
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
