// load-defaults and save: one request each, with nothing to show but the outcome.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <array>
#include <string_view>

#include "command_registry.h"

namespace vrxctl {
namespace {

struct MaintenanceCommand {
    std::string_view name;
    std::string_view help;
    int (*request)();
    std::string_view done;
};

constexpr std::array MAINTENANCE_COMMANDS{
    MaintenanceCommand{"load-defaults", "Make the MCU restore its default settings", SetLoadDefault,
                       "defaults loaded"},
    MaintenanceCommand{"save", "Make the MCU save its current settings to its flash memory", SetFlashUpdate,
                       "settings saved to flash"},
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

void AddMaintenanceCommands(CLI::App& app, CommandContext context) {
    for (const MaintenanceCommand& command : MAINTENANCE_COMMANDS) {
        CLI::App* subcommand = app.add_subcommand(std::string(command.name), std::string(command.help));
        WhenChosenWithBoard(*subcommand, context,
                            [&command](const CommandOutput& output) { return RunMaintenance(output, command); });
    }
}

}  // namespace vrxctl
