// The fleet's view of the vehicle: the board reader, the Prometheus endpoint
// and (when configured) the MQTT link with its outbox, wired to the policy's
// event record. One object for main to prepare, start and stop.
#pragma once

#include <memory>
#include <string>

#include "board_reading.h"
#include "event_record.h"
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
    // events, so that none is missed.
    bool Prepare(EventRecord& record, std::string& error);
    // Once the library is connected: the reader, the endpoint, the link.
    bool Start(std::string& error);
    void Stop();

    FleetLinkStatus Link() const;

private:
    void OnRecord(const RecordEntry& entry);

    const ServiceConfig m_config;
    const ServiceState& m_state;
    BoardReader m_reader;
    EventCounters m_events;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<MqttLink> m_link;
    std::unique_ptr<MetricsServer> m_metrics;
};

}  // namespace vrxd
