// The MQTT link as the metrics and the control socket's status show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vrxd {

struct FleetLinkStatus {
    bool enabled = false;
    bool connected = false;
    std::string broker;                  // "host:port"
    std::uint64_t waiting = 0;           // messages in the outbox
    std::optional<double> oldest_age_seconds;
    std::uint64_t lost = 0;              // dropped from a full outbox since the start
    std::uint64_t sent = 0;              // acknowledged by the broker since the start
};

}  // namespace vrxd
