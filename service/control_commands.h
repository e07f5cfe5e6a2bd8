// What the control socket answers: one request line ("status", "history",
// "hold", "release"), one JSON object. Each command is one row of the table in control_commands.cpp.
#pragma once

#include <string>
#include <string_view>

#include <functional>

#include "event_record.h"
#include "fleet_link_status.h"
#include "policy_status.h"
#include "service_state.h"

namespace vrxd {

class ProfileKeeper;

// What the commands read: the broker's state and the policy's record; and
// the profile, which hold and release pause and resume.
struct ControlSources {
    const ServiceState& state;
    const EventRecord& record;
    std::function<FleetLinkStatus()> mqtt;  // the fleet's MQTT link; empty: off
    std::string board_socket;  // the socket the clients use
    ProfileKeeper* profile = nullptr;  // none configured: null
    std::function<PolicyStatus()> policy;  // the power policy's state; empty: none runs
};

// The answer to one request line, as one line of JSON without its newline:
// the command's object, or {"error": {"message": "..."}}.
std::string AnswerControlRequest(std::string_view line, const ControlSources& sources);

}  // namespace vrxd
