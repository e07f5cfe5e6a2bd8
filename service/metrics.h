// The Prometheus endpoint: /metrics in the text exposition format, from what
// the service already knows (the reader's newest board values, the broker's
// state, the policy's events, the MQTT link). A scrape never reads the board.
#pragma once

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "board_reading.h"
#include "component_thread.h"
#include "event_record.h"
#include "fleet_link_status.h"
#include "service_config.h"
#include "service_state.h"

namespace vrxd {

// The policy's events and actions counted by kind, alarms by bit, profile
// drifts by whether they were set back, and when the ignition last changed.
class EventCounters {
public:
    struct Counts {
        std::map<std::string, std::uint64_t> by_kind;
        std::array<std::uint64_t, ALARM_COUNT> by_alarm{};
        std::array<std::uint64_t, 2> drifts{};  // [0] not corrected, [1] corrected
        std::optional<std::chrono::system_clock::time_point> ignition_changed;
    };
    void Count(const RecordEntry& entry);
    Counts Snapshot() const;

private:
    mutable std::mutex m_mutex;
    Counts m_counts;
};

struct MetricsSources {
    const ServiceState& state;
    const BoardReader& reader;
    const EventCounters& events;
    std::function<FleetLinkStatus()> link;  // empty while MQTT is off
};

std::string RenderMetrics(const MetricsSources& sources);

// "127.0.0.1:9620", "[::1]:9620" into host and port; empty when malformed.
std::optional<std::pair<std::string, int>> SplitListenAddress(const std::string& listen);

class MetricsServer {
public:
    explicit MetricsServer(MetricsSources sources);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds `listen` and serves on a thread of its own.
    bool Start(const std::string& listen, std::string& error);
    void Stop();

private:
    struct Http;
    MetricsSources m_sources;
    std::unique_ptr<Http> m_http;
    std::atomic<bool> m_listen_ended{false};
    vrx::runtime::ComponentThread m_thread;
};

}  // namespace vrxd
