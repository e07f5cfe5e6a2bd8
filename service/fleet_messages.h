// The JSON of the fleet's MQTT messages, in the conventions of
// vrx4620ctl --json: snake_case keys, units in the key names, true/false
// switches, RFC 3339 times with the zone. Their schema,
// vrx4620d-mqtt.schema.json, lies in the tool's schema folder beside its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board_reading.h"
#include "event_record.h"
#include "policy_status.h"

namespace vrxd {

// The power policy's next action, as the state message shows it.
struct PendingActionView {
    std::string action;  // "poweroff"
    std::string reason;  // "the ignition off for 10 s"
    std::chrono::system_clock::time_point deadline;
    bool operator==(const PendingActionView&) const = default;
};

// The one of the policy's pending actions that is due first; empty when none.
std::optional<PendingActionView> EarliestPendingAction(const PolicyStatus& status);

// What the state message tells beside the board's values.
struct VehicleStatus {
    bool board_answering = false;
    std::optional<PendingActionView> pending_action;  // the earliest due; empty when none
    std::vector<KeepAwakeHolder> keep_awake;  // who holds the ignition-off action back
    bool operator==(const VehicleStatus&) const = default;
};

// The state topic's message: the reading's values, when it was read, whether
// the board answers and the pending action.
std::string StateMessage(const BoardReading& reading, const VehicleStatus& status);
// Whether the fleet hears of a record entry: the board's events, the actions
// and the profile's drifts; the policy's decisions and the service's starts
// and stops stay on the computer.
bool IsFleetEvent(const RecordEntry& entry);
// The event topic's message for a record entry (sleep key, alarm, ignition, action).
std::string EventMessage(const RecordEntry& entry);
// The report of messages the outbox's bounds pushed out.
std::string LossMessage(std::uint64_t lost, std::chrono::system_clock::time_point when);
// The same message with "dup": true, for one that may have gone out already.
std::string MarkedDuplicate(std::string_view message);

}  // namespace vrxd
