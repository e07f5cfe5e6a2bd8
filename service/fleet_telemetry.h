// The fleet's view of the vehicle: the board's readings, the Prometheus endpoint
// and (when configured) the MQTT link with its outbox, wired to the policy's
// event record. One object for main to prepare, start and stop.
#pragma once

#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board_reading.h"
#include "component_thread.h"
#include "event_record.h"
#include "fleet_messages.h"
#include "metrics.h"
#include "mqtt_link.h"
#include "outbox.h"
#include "service_config.h"
#include "service_state.h"

namespace vrxd {

class FleetTelemetry {
public:
    FleetTelemetry(const ServiceConfig& config, const ServiceState& state);
    ~FleetTelemetry();
    FleetTelemetry(const FleetTelemetry&) = delete;
    FleetTelemetry& operator=(const FleetTelemetry&) = delete;

    // Before the policy starts: opens the outbox and listens to the record's
    // events and the reader's readings (the policy's, which runs it), so
    // that none is missed. Both outlive the telemetry's Stop.
    bool Prepare(EventRecord& record, BoardReader& reader, std::string& error);
    // Once the library is connected: the endpoint, the link.
    bool Start(std::string& error);
    void Stop();

    FleetLinkStatus Link() const;

    // Where the state message's pending action (the power policy's earliest)
    // and keep-awake holders come from. Set before Start; without a source
    // the state message leaves them out.
    using PolicySource = std::function<PolicyStatus()>;
    void SetPolicySource(PolicySource source) { m_policy = std::move(source); }

private:
    // Events waiting for the outbox; `texts` name them in a failure's line.
    struct Queued {
        std::vector<Outbox::NewMessage> messages;
        std::vector<std::string> texts;
    };

    void OnRecord(const RecordEntry& entry);
    void OnReading(const BoardReading& reading, bool discrete_change);
    void WriteOutbox();
    void CommitQueued();
    void Commit(const Queued& queued);
    void StopWriter();

    const ServiceConfig m_config;
    const ServiceState& m_state;
    BoardReader* m_reader = nullptr;
    EventCounters m_events;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<MqttLink> m_link;
    std::unique_ptr<MetricsServer> m_metrics;
    PolicySource m_policy;
    VehicleStatus m_status;  // the reader's thread's, at the last reading

    // The policy's thread queues each event and goes on; the writer commits
    // what queued up meanwhile in one synced transaction, so a burst costs a
    // few syncs of the disk, not one each.
    std::mutex m_queue_mutex;
    Queued m_queue;
    bool m_writer_running = false;  // false: the recording thread commits itself
    vrx::runtime::ComponentThread m_writer;
};

}  // namespace vrxd
