#include "fleet_telemetry.h"

#include <utility>

#include "fleet_messages.h"
#include "service_log.h"

namespace vrxd {

FleetTelemetry::FleetTelemetry(const ServiceConfig& config, const ServiceState& state)
    : m_config(config), m_state(state) {}

FleetTelemetry::~FleetTelemetry() { Stop(); }

bool FleetTelemetry::Prepare(EventRecord& record, BoardReader& reader, std::string& error) {
    m_reader = &reader;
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
        m_reader->AddListener(
            [this](const BoardReading& reading, bool discrete_change) { OnReading(reading, discrete_change); });
        m_writer_running = true;  // before the writer looks at it
        if (std::string why; !m_writer.Start([this] { WriteOutbox(); }, why)) {
            m_writer_running = false;
            error = "the outbox's writer: " + why;
            return false;
        }
    }
    record.AddListener([this](const RecordEntry& entry) { OnRecord(entry); });
    return true;
}

// The board's answering or the pending action changing is news at once, as
// a switch's change is.
void FleetTelemetry::OnReading(const BoardReading& reading, bool discrete_change) {
    VehicleStatus status;
    status.board_answering = m_state.BoardAnswering();
    if (m_policy) {
        const PolicyStatus policy = m_policy();
        status.pending_action = EarliestPendingAction(policy);
        status.keep_awake = policy.keep_awake;
    }
    const bool changed = status != m_status;
    m_status = status;
    m_link->StateRead(reading, status, discrete_change || changed);
}

void FleetTelemetry::OnRecord(const RecordEntry& entry) {
    if (!IsFleetEvent(entry)) return;
    m_events.Count(entry);
    if (!m_outbox) return;
    std::unique_lock lock(m_queue_mutex);
    m_queue.messages.push_back({EventMessage(entry), entry.when});
    m_queue.texts.push_back(entry.text);
    if (m_writer_running) {
        m_writer.Wake();
        return;
    }
    // After the writer stopped, on the recording thread itself.
    const Queued queued = std::exchange(m_queue, {});
    lock.unlock();
    Commit(queued);
}

// Each event queued while it runs wakes it; what came since the last wake
// before its stop is committed after it.
void FleetTelemetry::WriteOutbox() {
    while (m_writer.Sleep()) CommitQueued();
    CommitQueued();
}

void FleetTelemetry::CommitQueued() {
    Queued queued;
    {
        std::lock_guard lock(m_queue_mutex);
        queued = std::exchange(m_queue, {});
    }
    if (!queued.messages.empty()) Commit(queued);
}

void FleetTelemetry::Commit(const Queued& queued) {
    std::string error;
    if (!m_outbox->AddAll(queued.messages, error)) {
        std::string texts;
        for (const std::string& text : queued.texts) texts.append(texts.empty() ? "\"" : ", \"").append(text).append("\"");
        LogLine("mqtt: cannot keep the events %s in the outbox: %s", texts.c_str(), error.c_str());
        return;
    }
    m_link->EventAdded();
}

// What is queued is committed before the writer ends.
void FleetTelemetry::StopWriter() {
    {
        std::lock_guard lock(m_queue_mutex);
        m_writer_running = false;
    }
    m_writer.Stop();
}

bool FleetTelemetry::Start(std::string& error) {
    if (!m_config.metrics.listen.empty()) {
        std::function<FleetLinkStatus()> link;
        if (m_link) link = [this] { return m_link->Status(); };
        m_metrics = std::make_unique<MetricsServer>(MetricsSources{m_state, *m_reader, m_events, link});
        if (!m_metrics->Start(m_config.metrics.listen, error)) {
            error = "metrics: " + error;
            return false;
        }
    }
    if (m_link && !m_link->Start(error)) {
        error = "mqtt: " + error;
        return false;
    }
    return true;
}

void FleetTelemetry::Stop() {
    StopWriter();
    if (m_link) m_link->Stop();
    if (m_metrics) m_metrics->Stop();
}

FleetLinkStatus FleetTelemetry::Link() const { return m_link ? m_link->Status() : FleetLinkStatus{}; }

}  // namespace vrxd
