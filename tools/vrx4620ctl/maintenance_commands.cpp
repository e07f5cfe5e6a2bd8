// load-defaults and save: one request each, with nothing to show but the outcome.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "command_registry.h"

namespace vrxctl {
namespace {

struct MaintenanceCommand {
    std::string_view name;
    int (*request)();
    std::string_view done;
};

constexpr std::array MAINTENANCE_COMMANDS{
    MaintenanceCommand{"load-defaults", SetLoadDefault, "defaults loaded"},
    MaintenanceCommand{"save", SetFlashUpdate, "settings saved to flash"},
};

int RunMaintenance(const CommandOutput& output, const MaintenanceCommand& command) {
    int result = command.request();
    if (result != DEV_OK) {
        return output.ReportFailure(command.name, result);
    }
    if (output.WantsJson()) {
        output.PrintJson({{"command", command.name}, {"result", ResultJson(result)}});
    } else {
        output.PrintLine(std::string(command.done));
    }
    return EXIT_SUCCEEDED;
}

}  // namespace

// The row of MAINTENANCE_COMMANDS named as `subcommand`.
void SetUpMaintenance(CLI::App& subcommand, CommandContext context) {
    const auto command = std::ranges::find(MAINTENANCE_COMMANDS, subcommand.get_name(), &MaintenanceCommand::name);
    WhenChosenWithBoard(subcommand, context,
                        [&command = *command](const CommandOutput& output) { return RunMaintenance(output, command); });
}

}  // namespace vrxctl
