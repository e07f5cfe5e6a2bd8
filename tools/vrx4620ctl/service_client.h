// The board service's control socket, beside its board socket: one request
// line out, one JSON line back.
#pragma once

#include <string>
#include <variant>

#include "command_output.h"
#include "service_sockets.h"

namespace vrxctl {

// "2: VRX4620_Utility (process 1290), vrx4620ctl (process 1304)" from the
// clients of the service's status.
std::string ClientsText(const Json& clients);

struct ServiceFailure {
    Failure failure;
    std::string message;
    Json details;
};

// The service's answer to `request`, or why there is none: it is not running
// (nothing listens), the socket is not ours to use, or it does not answer.
std::variant<Json, ServiceFailure> AskService(const std::string& control_socket, const std::string& request);

}  // namespace vrxctl
