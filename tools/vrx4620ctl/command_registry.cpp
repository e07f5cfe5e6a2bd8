#include "command_registry.h"

#include <CLI/CLI.hpp>

#include "device_session.h"

namespace vrxctl {

void WhenChosen(CLI::App& command, CommandContext context, CommandWork work) {
    command.callback([context, work = std::move(work)] {
        context.selected = [&options = context.options, work] {
            CommandOutput output(options.json);
            return work(output);
        };
    });
}

void WhenChosenWithBoard(CLI::App& command, CommandContext context, CommandWork work) {
    WhenChosen(command, context, [work = std::move(work)](const CommandOutput& output) {
        return RunConnected(output, [&] { return work(output); });
    });
}

}  // namespace vrxctl
