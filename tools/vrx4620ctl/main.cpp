// vrx4620ctl: the VRX4620 board from the command line, for scripts and
// headless vehicles.
#include <CLI/CLI.hpp>

#include <clocale>
#include <iostream>
#include <optional>

#include "command_line.h"
#include "command_output.h"
#include "tool_commands.h"
#include "library_environment.h"

namespace {

constexpr const char* DESCRIPTION = "Reads and changes the settings of the VRX4620 board through its MCU.";

constexpr const char* TRACE_TO_STANDARD_ERROR = "-";

// Returns the --trace option, whose value may be left out.
CLI::Option* AddGlobalOptions(CLI::App& app, vrxctl::GlobalOptions& options) {
    app.add_option("--port", options.port, "the board's serial device, or the board service's socket (sets VRX4620_PORT; default "
                   "/run/vrx4620/board.sock while the service runs, else /dev/ttyS4)")
        ->option_text("PATH");
    app.add_flag("--json", options.json, "print JSON: one object, or one object a line for monitor");
    app.add_option("--wait", options.wait_seconds, "wait up to SECONDS for a port that another program holds")
        ->option_text("SECONDS")
        ->check(CLI::NonNegativeNumber);
    return app
        .add_option("--trace", options.trace, "write the library's byte trace to FILE, or to standard error without FILE")
        ->expected(0, 1)
        ->option_text("[=FILE]");
}

// The exit code when parsing ends the run (help, wrong arguments).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& wrong) {
        return vrxctl::ReportParseError(app, wrong, vrxctl::CommandOutput(vrxctl::JsonRequested(argc, argv)));
    }
    return std::nullopt;
}

int Run(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    vrxctl::GlobalOptions options;
    vrxctl::CommandRunner selected;
    CLI::App app(DESCRIPTION, "vrx4620ctl");
    app.fallthrough();
    CLI::Option* trace = AddGlobalOptions(app, options);
    bool show_version = false;
    const CLI::Option* version =
        app.add_flag("--version", show_version, "print the versions of vrx4620ctl and libVRX4620 (no board needed)");
    vrxctl::AddCommands(app, {options, selected});
    vrxctl::CompleteHelp(app, version);
    if (std::optional<int> exit_code = ParseCommandLine(app, argc, argv)) {
        return *exit_code;
    }
    const vrxctl::CommandOutput output(options.json);
    if (show_version) {
        return vrxctl::ShowVersion(output);
    }
    if (!selected) {
        return vrxctl::ReportMissingCommand(app, output);
    }
    if (trace->count() > 0 && options.trace.empty()) {
        options.trace = TRACE_TO_STANDARD_ERROR;
    }
    vrxctl::ConfigureLibraryEnvironment(options);
    return selected();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "vrx4620ctl: " << failure.what() << "\n";
        return vrxctl::EXIT_FAILED;
    }
}
