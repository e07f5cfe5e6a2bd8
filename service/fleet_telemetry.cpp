#include "fleet_telemetry.h"

namespace vrxd {

FleetTelemetry::FleetTelemetry(const ServiceConfig& config, const ServiceState& state)
    : m_config(config), m_state(state) {}

FleetTelemetry::~FleetTelemetry() { Stop(); }

void FleetTelemetry::Attach(EventRecord& record) {
    record.AddListener([this](const RecordEntry& entry) { m_events.Count(entry); });
}

bool FleetTelemetry::Start(std::string& error) {
    if (!m_config.metrics.listen.empty()) {
        m_metrics = std::make_unique<MetricsServer>(MetricsSources{m_state, m_reader, m_events, {}});
        if (!m_metrics->Start(m_config.metrics.listen, error)) {
            error = "metrics: " + error;
            return false;
        }
    }
    m_reader.Start();
    return true;
}

void FleetTelemetry::Stop() {
    if (m_metrics) m_metrics->Stop();
    m_reader.Stop();
}

FleetLinkStatus FleetTelemetry::Link() const { return {}; }

}  // namespace vrxd
