// doctor: every check of this unit's set-up, one line each with its fix.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

#include "command_registry.h"
#include "doctor_checks.h"
#include "library_environment.h"

namespace vrxctl {
namespace {

std::size_t Counted(const std::vector<Check>& checks, CheckStatus status) {
    return static_cast<std::size_t>(std::ranges::count(checks, status, &Check::status));
}

constexpr std::size_t STATUS_COLUMN = 9;  // "warning" and two blanks

int RunDoctor(const CommandOutput& output, const DoctorSettings& settings) {
    const std::vector<Check> checks = RunChecks(settings);
    const std::size_t failed = Counted(checks, CheckStatus::Fail);
    const std::size_t warnings = Counted(checks, CheckStatus::Warning);
    if (output.WantsJson()) {
        Json listed = Json::array();
        for (const Check& check : checks) {
            Json object{{"check", check.name}, {"status", CheckStatusName(check.status)}, {"message", check.message}};
            if (!check.fix.empty()) object["fix"] = check.fix;
            listed.push_back(object);
        }
        output.PrintJson({{"port", settings.port}, {"checks", listed}, {"failed", failed}, {"warnings", warnings}});
    } else {
        for (const Check& check : checks) {
            const std::string status(CheckStatusName(check.status));
            output.PrintLine(status + std::string(STATUS_COLUMN - status.size(), ' ') + check.name + ": " +
                             check.message);
            if (!check.fix.empty()) output.PrintLine(std::string(STATUS_COLUMN, ' ') + "fix: " + check.fix);
        }
        output.PrintLine(std::to_string(failed) + " failed, " + std::to_string(warnings) + " warnings");
    }
    return failed == 0 ? EXIT_SUCCEEDED : ExitStatus(Failure::CheckFailed);
}

}  // namespace

void SetUpDoctor(CLI::App& doctor, CommandContext context) {
    auto settings = std::make_shared<DoctorSettings>(
        DoctorSettings{{}, {}, std::string(DEFAULT_SERVICE_CONFIG)});
    doctor.add_option("--service-socket", settings->service_socket,
                       "the service's board socket (default: --port when it names a socket, else " +
                           std::string(DEFAULT_SERVICE_SOCKET) + "); its control socket is beside it")
        ->option_text("PATH");
    doctor.add_option("--service-config", settings->service_config,
                       "the service's configuration, for its ignition_off_delay")
        ->option_text("FILE")
        ->capture_default_str();
    WhenChosen(doctor, context, [settings](const CommandOutput& output) {
        DoctorSettings chosen = *settings;
        chosen.port = LibraryPort();
        if (chosen.service_socket.empty()) chosen.service_socket = ServiceSocket();
        return RunDoctor(output, chosen);
    });
}

}  // namespace vrxctl
