// How a command joins the command line: it adds its subcommand, and when the
// user picks it, leaves behind the work to run once parsing is done.
#pragma once

#include <functional>

#include "command_output.h"
#include "global_options.h"

namespace CLI {
class App;
}

namespace vrxctl {

using CommandRunner = std::function<int()>;

struct CommandContext {
    const GlobalOptions& options;
    CommandRunner& selected;
};

using CommandWork = std::function<int(const CommandOutput& output)>;

// Leaves `work` behind when the user picks `command`.
void WhenChosen(CLI::App& command, CommandContext context, CommandWork work);
// The same, with the link to the board open while `work` runs.
void WhenChosenWithBoard(CLI::App& command, CommandContext context, CommandWork work);

}  // namespace vrxctl
