// Every command of vrx4620ctl, one row each: its name, the line the help
// shows for it, the function that sets it up (its options, arguments and
// the work it leaves behind) and its examples. main adds the commands from
// it, the help takes their examples from it, and the bash completion is
// made from the commands so added.
#pragma once

#include <string_view>

#include "command_registry.h"

namespace vrxctl {

struct CommandRow {
    std::string_view path;     // "info"; "gsensor read" for a nested one, after its parent's row
    std::string_view summary;  // the command's line in its parent's help
    void (*set_up)(CLI::App& command, CommandContext context);
    std::string_view examples;  // one a line; "" for none
};

// Adds every command of the table to `app`, in the table's order.
void AddCommands(CLI::App& app, CommandContext context);

// The examples of the command at `path`; "" gives the program's own, which
// vrx4620ctl --help shows.
std::string_view ExamplesOf(std::string_view path);

}  // namespace vrxctl
