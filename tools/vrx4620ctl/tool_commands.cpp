#include "tool_commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace vrxctl {

// Each command's set-up, in the file of its own that does its work.
void SetUpInfo(CLI::App& command, CommandContext context);        // settings_commands.cpp
void SetUpStatus(CLI::App& command, CommandContext context);      // settings_commands.cpp
void SetUpGet(CLI::App& command, CommandContext context);         // settings_commands.cpp
void SetUpSet(CLI::App& command, CommandContext context);         // settings_commands.cpp
void SetUpMaintenance(CLI::App& command, CommandContext context);  // maintenance_commands.cpp
void SetUpGsensorRead(CLI::App& command, CommandContext context);  // gsensor_command.cpp
void SetUpGsensorWrite(CLI::App& command, CommandContext context);
void SetUpGsensorAxes(CLI::App& command, CommandContext context);
void SetUpMonitor(CLI::App& command, CommandContext context);        // monitor_command.cpp
void SetUpBios(CLI::App& command, CommandContext context);           // bios_command.cpp
void SetUpConfigExport(CLI::App& command, CommandContext context);   // config_commands.cpp
void SetUpConfigDiff(CLI::App& command, CommandContext context);
void SetUpConfigApply(CLI::App& command, CommandContext context);
void SetUpDoctor(CLI::App& command, CommandContext context);         // doctor_command.cpp
void SetUpServiceStatus(CLI::App& command, CommandContext context);  // service_command.cpp
void SetUpServiceHistory(CLI::App& command, CommandContext context);
void SetUpServiceHold(CLI::App& command, CommandContext context);
void SetUpServiceRelease(CLI::App& command, CommandContext context);
void SetUpCompletion(CLI::App& command, CommandContext context);     // completion_command.cpp

namespace {

// A command that only groups others: one of them must be named.
void SetUpGroup(CLI::App& command, CommandContext) { command.require_subcommand(1); }

constexpr std::array COMMANDS{
    CommandRow{"info",
               "Show the library version and the board's identity: MCU firmware, PCB revision, DTP and boot loader "
               "versions, power board version, expansion board ids",
               SetUpInfo, "vrx4620ctl info\nvrx4620ctl --json info | jq -r .mcu_firmware.version_meaning"},
    CommandRow{"status", "Show every value the board reports, one per line", SetUpStatus,
               "vrx4620ctl status\nvrx4620ctl --json status | jq .ignition.state"},
    CommandRow{"get", "Show one value of the board", SetUpGet,
               "vrx4620ctl get supply-voltage      -> supply voltage: 12.4 V\n"
               "vrx4620ctl get --value ignition    -> on\n"
               "vrx4620ctl --json get fan-rpm | jq .fan_rpm.cpu"},
    CommandRow{"set", "Change one setting of the board, then show what the board reports", SetUpSet,
               "vrx4620ctl set power-off-delay 5m\n"
               "vrx4620ctl set leds red off green off red\n"
               "vrx4620ctl set led 3 green         (reads the LEDs, changes LED3, writes them back)\n"
               "vrx4620ctl set output 2 high\n"
               "vrx4620ctl set rtc-clock now"},
    CommandRow{"load-defaults", "Make the MCU restore its default settings", SetUpMaintenance,
               "vrx4620ctl load-defaults && vrx4620ctl save"},
    CommandRow{"save", "Make the MCU save its current settings to its flash memory", SetUpMaintenance,
               "vrx4620ctl set wake-on-lan on && vrx4620ctl save"},
    CommandRow{"gsensor", "Read and write the accelerometer's registers", SetUpGroup,
               "vrx4620ctl gsensor axes\nvrx4620ctl gsensor read DEVID"},
    CommandRow{"gsensor read", "Read COUNT registers from REG and show them in hexadecimal", SetUpGsensorRead,
               "vrx4620ctl gsensor read POWER_CTL\nvrx4620ctl gsensor read 0x32 6"},
    CommandRow{"gsensor write", "Write bytes to registers from REG on", SetUpGsensorWrite,
               "vrx4620ctl gsensor write POWER_CTL 08\nvrx4620ctl gsensor write DATA_FORMAT 0x01"},
    CommandRow{"gsensor axes",
               "Show the X, Y and Z acceleration (DATAX0 to DATAZ1) in LSB and in g for the range in DATA_FORMAT",
               SetUpGsensorAxes, "vrx4620ctl gsensor axes\nvrx4620ctl --json gsensor axes | jq .z.g"},
    CommandRow{"monitor", "Print the board's events (sleep key, alarms) with a time stamp until interrupted",
               SetUpMonitor,
               "vrx4620ctl monitor\nvrx4620ctl --json monitor | jq -c 'select(.event == \"alarm\")'"},
    CommandRow{"bios",
               "Show the computer's BIOS version from the SMBIOS table (needs no board; VRX4620_SMBIOS_PATH names "
               "another table file)",
               SetUpBios, "vrx4620ctl bios\nvrx4620ctl --json bios | jq -r .bios_version"},
    CommandRow{"config", "Export the board's settings to a file, compare them with one, apply one", SetUpGroup,
               "vrx4620ctl config export > fleet.toml\nvrx4620ctl config diff fleet.toml\n"
               "vrx4620ctl config apply fleet.toml && vrx4620ctl save"},
    CommandRow{"config export",
               "Print every setting that the board lets us write, as read from it: a TOML file (with --json, one "
               "JSON object) with the board's identity and the time in its header",
               SetUpConfigExport,
               "vrx4620ctl config export > fleet.toml\nvrx4620ctl --json config export | jq .settings.fan_mode"},
    CommandRow{"config diff",
               "Show each setting of FILE that the board holds otherwise, as 'name: board -> file'; exit status 0 "
               "when the board matches, 1 when it differs",
               SetUpConfigDiff, "vrx4620ctl config diff fleet.toml      -> fan-mode: smart -> manual (exit status 1)"},
    CommandRow{"config apply",
               "Check FILE in full, then write the settings in which the board differs from it, read each back and "
               "report it as changed, unchanged or failed",
               SetUpConfigApply,
               "vrx4620ctl config apply --dry-run fleet.toml\nvrx4620ctl config apply fleet.toml && vrx4620ctl save"},
    CommandRow{"doctor",
               "Check this unit's set-up: the port, its group and holder, ModemManager, the service, the board, the "
               "BIOS version and the delay-off timer; each ok, warning or fail, with its fix",
               SetUpDoctor,
               "vrx4620ctl doctor\nvrx4620ctl --json doctor | jq -c '.checks[] | select(.status != \"ok\")'"},
    CommandRow{"service",
               "Ask the board service vrx4620d, which shares the board among programs, what it is doing; hold and "
               "release its profile",
               SetUpGroup, "vrx4620ctl service status\nvrx4620ctl service hold && vrx4620ctl set fan-mode manual"},
    CommandRow{"service status",
               "Whether vrx4620d runs; its port, the board, its clients, dropped frames, the last events and actions "
               "(from its control socket beside the board socket; needs no board)",
               SetUpServiceStatus,
               "vrx4620ctl service status\n"
               "vrx4620ctl --json service status | jq '.clients | length'\n"
               "vrx4620ctl --port /tmp/vrx4620/board.sock service status   (a service started with --socket)"},
    CommandRow{"service history",
               "The service's record, oldest first, kept across its restarts and the computer's: the board's events, "
               "the actions, the decisions (scheduled, cancelled, resumed), the profile's drifts and the service's "
               "starts and stops, with why",
               SetUpServiceHistory,
               "vrx4620ctl service history --limit 20\n"
               "vrx4620ctl service history --since 16:00\n"
               "vrx4620ctl --json service history | jq '.entries[] | select(.kind == \"action\")'"},
    CommandRow{"service hold",
               "Pause the service's corrections of the board's settings to its profile, so that a technician's "
               "changes stay, until service release or the service's restart",
               SetUpServiceHold,
               "vrx4620ctl service hold              (the service leaves the board's settings alone)\n"
               "vrx4620ctl set fan-mode manual && vrx4620ctl service release"},
    CommandRow{"service release", "Resume the service's corrections to its profile; it checks the board at once",
               SetUpServiceRelease, "vrx4620ctl service release           (the profile is applied again at once)"},
    CommandRow{"completion", "Print a completion script for SHELL (bash): commands, setting names and options",
               SetUpCompletion,
               "vrx4620ctl completion bash > ~/.local/share/bash-completion/completions/vrx4620ctl\n"
               "source <(vrx4620ctl completion bash)"},
};

// The command already added at `path`.
CLI::App& Added(CLI::App& app, std::string_view path) {
    CLI::App* command = &app;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find(' ', start), path.size());
        command = command->get_subcommand(std::string(path.substr(start, end - start)));
        start = end + 1;
    }
    return *command;
}

constexpr std::string_view PROGRAM_EXAMPLES =
    "vrx4620ctl status\n"
    "vrx4620ctl --port /dev/ttyS4 get --value supply-voltage\n"
    "vrx4620ctl --json status | jq .supply_voltage.millivolts\n"
    "vrx4620ctl set --help";

}  // namespace

void AddCommands(CLI::App& app, CommandContext context) {
    for (const CommandRow& row : COMMANDS) {
        const std::size_t last_space = row.path.rfind(' ');
        CLI::App& parent = last_space == std::string_view::npos ? app : Added(app, row.path.substr(0, last_space));
        const std::string_view name = row.path.substr(last_space == std::string_view::npos ? 0 : last_space + 1);
        row.set_up(*parent.add_subcommand(std::string(name), std::string(row.summary)), context);
    }
}

std::string_view ExamplesOf(std::string_view path) {
    if (path.empty()) return PROGRAM_EXAMPLES;
    const auto found = std::ranges::find(COMMANDS, path, &CommandRow::path);
    return found == COMMANDS.end() ? std::string_view() : found->examples;
}

}  // namespace vrxctl
