#include "fleet_telemetry.h"

#include "fleet_messages.h"
#include "service_log.h"

namespace vrxd {

FleetTelemetry::FleetTelemetry(const ServiceConfig& config, const ServiceState& state)
    : m_config(config), m_state(state) {}

FleetTelemetry::~FleetTelemetry() { Stop(); }

bool FleetTelemetry::Prepare(EventRecord& record, std::string& error) {
    if (m_config.mqtt.Enabled()) {
        const Outbox::Limits limits{
            m_config.mqtt.outbox_max_messages,
            std::chrono::seconds(static_cast<long long>(m_config.mqtt.outbox_max_age_days * 86400))};
        m_outbox = Outbox::Open(m_config.mqtt.outbox, limits, error);
        if (!m_outbox) {
            error = "the outbox: " + error;
            return false;
        }
        m_link = std::make_unique<MqttLink>(m_config.mqtt, *m_outbox);
        m_reader.AddListener(
            [this](const BoardReading& reading, bool discrete_change) { m_link->StateRead(reading, discrete_change); });
    }
    record.AddListener([this](const RecordEntry& entry) { OnRecord(entry); });
    return true;
}

void FleetTelemetry::OnRecord(const RecordEntry& entry) {
    m_events.Count(entry);
    if (!m_outbox) return;
    std::string error;
    if (!m_outbox->Add(EventMessage(entry), entry.when, error)) {
        LogLine("mqtt: cannot keep the event \"%s\" in the outbox: %s", entry.text.c_str(), error.c_str());
        return;
    }
    m_link->EventAdded();
}

bool FleetTelemetry::Start(std::string& error) {
    if (!m_config.metrics.listen.empty()) {
        std::function<FleetLinkStatus()> link;
        if (m_link) link = [this] { return m_link->Status(); };
        m_metrics = std::make_unique<MetricsServer>(MetricsSources{m_state, m_reader, m_events, link});
        if (!m_metrics->Start(m_config.metrics.listen, error)) {
            error = "metrics: " + error;
            return false;
        }
    }
    m_reader.Start();
    if (m_link && !m_link->Start(error)) {
        error = "mqtt: " + error;
        return false;
    }
    return true;
}

void FleetTelemetry::Stop() {
    if (m_link) m_link->Stop();
    if (m_metrics) m_metrics->Stop();
    m_reader.Stop();
}

FleetLinkStatus FleetTelemetry::Link() const { return m_link ? m_link->Status() : FleetLinkStatus{}; }

}  // namespace vrxd
