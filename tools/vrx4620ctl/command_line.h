// What the command line shows besides the commands' own output: the help
// with examples, global options and exit statuses, the version, and the
// report of a command line that cannot be run.
#pragma once

namespace CLI {
class App;
class Option;
class ParseError;
}  // namespace CLI

#include <string_view>

namespace vrxctl {

class CommandOutput;

inline constexpr std::string_view TOOL_VERSION = VRX4620CTL_VERSION;

// Adds each command's examples and the global options (all but `version`)
// to its help, and the examples and exit statuses to the program's.
void CompleteHelp(CLI::App& app, const CLI::Option* version);

// Whether --json is anywhere on the command line: a line that cannot be
// parsed still gets its error as JSON.
bool JsonRequested(int argc, char** argv);

// A misspelt command is named with the closest one; any other refusal
// gets the parser's own message. Returns the usage exit status.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error, const CommandOutput& output);

// No command: the help on standard output (or a JSON error), as a usage error.
int ReportMissingCommand(const CLI::App& app, const CommandOutput& output);

// The tool's and the library's versions; no board is needed.
int ShowVersion(const CommandOutput& output);

}  // namespace vrxctl
