// What the power policy is about to do and why: the last ignition reading,
// the pending actions and who keeps the computer awake. A copy, for the
// control socket, the fleet and the bus; the policy's thread writes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrxd {

struct PendingActionInfo {
    std::string source;  // "ignition", "alarm low_voltage"
    std::string action;  // "poweroff"
    std::string reason;  // "the alarm Lower voltage"
    std::chrono::system_clock::time_point deadline;
};

// A program holding logind's block inhibitor that the due action waits for.
struct KeepAwakeHolder {
    std::string who;
    std::uint32_t pid = 0;
    std::string why;
    bool operator==(const KeepAwakeHolder&) const = default;
};

struct PolicyStatus {
    std::optional<bool> ignition;  // empty until read
    std::vector<PendingActionInfo> pending;
    std::vector<KeepAwakeHolder> keep_awake;
};

}  // namespace vrxd
