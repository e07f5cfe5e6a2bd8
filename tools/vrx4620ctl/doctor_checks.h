// doctor: what is wrong with this unit's set-up and how to fix it, one
// check at a time: the port, its group, who holds it, ModemManager, the
// service, the board, the BIOS version and the delay-off timer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json_value.h"

namespace vrxctl {

enum class CheckStatus { Ok, Warning, Fail };
std::string_view CheckStatusName(CheckStatus status);  // "ok", "warning", "fail"

struct Check {
    std::string name{};     // "port", "group", ...
    CheckStatus status = CheckStatus::Ok;
    std::string message{};  // what was found
    std::string fix{};      // what to do; empty when nothing is to be done
};

struct DoctorSettings {
    std::string port{};            // the board's serial port
    std::string service_socket{};  // the service's board socket; its control socket is beside it
    std::string service_config{};  // the service's configuration, for its ignition delay
};

inline constexpr std::string_view DEFAULT_SERVICE_CONFIG = "/etc/vrx4620/vrx4620d.toml";
// The service's wait after ignition off when its configuration names none.
inline constexpr int DEFAULT_IGNITION_OFF_DELAY_SECONDS = 10;

struct ServiceFinding {
    Check check;
    Json status;  // its control socket's answer to "status"; empty when there is none
};

// Whether the service runs at `socket`, and what it says of itself.
ServiceFinding FindService(const std::string& socket);

// Runs every check that the findings so far allow (a missing port leaves
// out the checks of its group and holder, a silent board the delay-off
// timer). The board is reached on the port, or through the service's socket
// when the port is that socket or the service holds the port.
std::vector<Check> RunChecks(const DoctorSettings& settings);

}  // namespace vrxctl
