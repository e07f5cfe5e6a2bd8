// What the board service's power policy is about to do, from the "policy"
// member of its control socket's status: the actions pending with their
// deadlines, and who keeps the computer awake.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "json_value.h"

namespace vrxnut {

struct PendingAction {
    std::string source;  // "ignition", "alarm low_voltage"
    std::string action;  // "poweroff", "suspend"
    std::chrono::system_clock::time_point deadline;
};

struct PolicyView {
    std::vector<PendingAction> pending;
    std::size_t keep_awake = 0;

    // The earliest pending power-off, if any.
    std::optional<std::chrono::system_clock::time_point> PowerOffDeadline() const;
};

// The policy in a status answer; nothing when the answer has none (a service
// older than the policy's report).
std::optional<PolicyView> PolicyFromStatus(const vrxctl::Json& status);

// Asks the service on `control_socket`; nothing when it does not answer.
std::optional<PolicyView> AskPolicy(const std::string& control_socket);

}  // namespace vrxnut
