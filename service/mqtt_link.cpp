#include "mqtt_link.h"

#include <mosquitto.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fleet_messages.h"
#include "service_log.h"

namespace vrxd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds FIRST_PAUSE{500};
constexpr milliseconds LONGEST_PAUSE{30000};
constexpr std::size_t EVENTS_IN_FLIGHT = 100;
constexpr milliseconds OFFLINE_ACK_WAIT{2000};

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string MachineId() {
    const std::string id = FirstLine("/etc/machine-id");
    return id.empty() ? "vrx4620" : id;
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// The whole file but a trailing newline (LF or CR LF); nullopt when unreadable.
std::optional<std::string> ReadPassword(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string password = text.str();
    if (password.ends_with('\n')) password.pop_back();
    if (password.ends_with('\r')) password.pop_back();
    return password;
}

}  // namespace

// One connection's client and what is in flight on it.
struct MqttLink::Session {
    mosquitto* client = nullptr;
    bool connack = false;
    int connack_result = 0;
    bool lost = false;
    std::string tls_error;                        // libmosquitto's last error line
    std::map<int, std::int64_t> in_flight;        // message id → outbox row
    std::vector<std::int64_t> acknowledged;       // rows to remove
    std::int64_t after_id = 0;                    // the newest row handed out
    std::optional<int> offline_mid;
    bool discovery_wanted = false;                // Home Assistant asked for it, or a new connection
    bool offline_acknowledged = false;
    Clock::time_point next_state;

    ~Session() {
        if (client) mosquitto_destroy(client);
    }
};

MqttLink::MqttLink(const MqttConfig& config, Outbox& outbox)
    : m_config(config),
      m_outbox(outbox),
      m_prefix(config.topic_prefix.empty() ? "vrx4620/" + HostName() : config.topic_prefix),
      m_client_id(config.client_id.empty() ? MachineId() : config.client_id),
      m_discovery_topic(DiscoveryTopic(config.homeassistant_prefix, DiscoveryDeviceId(MachineId()))),
      m_homeassistant_status_topic(HomeAssistantStatusTopic(config.homeassistant_prefix)) {
    m_device.id = DiscoveryDeviceId(MachineId());
    m_device.name = HostName();
    m_device.topic_prefix = m_prefix;
    m_device.service_version = VRX4620D_VERSION;
}

MqttLink::~MqttLink() { Stop(); }

bool MqttLink::Start(std::string& error) {
    static const int initialised = mosquitto_lib_init();
    if (initialised != MOSQ_ERR_SUCCESS) {
        error = "cannot initialise libmosquitto";
        return false;
    }
    if (!m_config.password_file.empty() && !ReadPassword(m_config.password_file)) {
        error = "cannot read the password file " + m_config.password_file;
        return false;
    }
    return m_thread.Start([this] { Run(); }, error);
}

void MqttLink::Stop() { m_thread.Stop(); }

void MqttLink::EventAdded() { m_thread.Wake(); }

void MqttLink::StateRead(const BoardReading& reading, const VehicleStatus& status, bool discrete_change) {
    std::string message = StateMessage(reading, status);
    DiscoveryDevice device;
    {
        std::lock_guard lock(m_mutex);
        device = m_device;
    }
    TakeVersions(reading, device);
    bool wake = discrete_change;
    {
        std::lock_guard lock(m_mutex);
        m_state = std::move(message);
        m_state_changed = m_state_changed || discrete_change;
        if (device.mcu_firmware != m_device.mcu_firmware || device.hardware_revision != m_device.hardware_revision) {
            m_device = std::move(device);
            m_versions_changed = true;
            wake = wake || m_config.homeassistant;
        }
    }
    if (wake) m_thread.Wake();
}

FleetLinkStatus MqttLink::Status() const {
    FleetLinkStatus status;
    status.enabled = true;
    status.connected = m_connected;
    status.broker = Broker();
    const Outbox::Depth depth = m_outbox.CurrentDepth();
    status.waiting = depth.messages;
    if (depth.oldest) {
        status.oldest_age_seconds = std::chrono::duration<double>(Outbox::Clock::now() - *depth.oldest).count();
    }
    status.lost = m_outbox.LostSinceOpen();
    status.sent = m_sent;
    return status;
}

std::string MqttLink::Broker() const { return m_config.host + ":" + std::to_string(m_config.Port()); }

void MqttLink::Run() {
    milliseconds pause = FIRST_PAUSE;
    while (!m_thread.Stopping()) {
        if (Serve()) pause = FIRST_PAUSE;
        if (m_thread.Stopping()) break;
        LogLine("mqtt: retrying %s in %.1f s", Broker().c_str(), std::chrono::duration<double>(pause).count());
        WaitPause(pause);
        pause = std::min(pause * 2, LONGEST_PAUSE);
    }
}

// Only the stop cuts the pause short; what comes meanwhile waits for the
// connection.
void MqttLink::WaitPause(milliseconds pause) {
    const auto until = Clock::now() + pause;
    while (Clock::now() < until && m_thread.SleepUntil(until)) {
    }
}

bool MqttLink::Connect(Session& session) {
    session.client = mosquitto_new(m_client_id.c_str(), true, &session);
    if (!session.client) {
        LogLine("mqtt: cannot make a client");
        return false;
    }
    mosquitto* client = session.client;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION,
                         m_config.protocol == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client, OnConnect);
    mosquitto_disconnect_callback_set(client, OnDisconnect);
    mosquitto_publish_callback_set(client, OnPublish);
    mosquitto_message_callback_set(client, OnMessage);
    mosquitto_log_callback_set(client, OnLog);
    if (!m_config.ca_file.empty()) {
        const char* cert = m_config.cert_file.empty() ? nullptr : m_config.cert_file.c_str();
        const char* key = m_config.key_file.empty() ? nullptr : m_config.key_file.c_str();
        if (mosquitto_tls_set(client, m_config.ca_file.c_str(), nullptr, cert, key, nullptr) != MOSQ_ERR_SUCCESS) {
            LogLine("mqtt: cannot use the TLS files (ca_file %s%s%s)", m_config.ca_file.c_str(),
                    cert ? ", cert_file " : "", cert ? cert : "");
            return false;
        }
        // The broker's certificate must be trusted and name the host connected to.
        mosquitto_tls_opts_set(client, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(client, false);
    }
    if (!m_config.username.empty()) {
        const auto password = m_config.password_file.empty() ? std::optional<std::string>() : ReadPassword(m_config.password_file);
        if (!m_config.password_file.empty() && !password) {
            LogLine("mqtt: cannot read the password file %s", m_config.password_file.c_str());
            return false;
        }
        mosquitto_username_pw_set(client, m_config.username.c_str(), password ? password->c_str() : nullptr);
    }
    const std::string availability = m_prefix + "/availability";
    mosquitto_will_set(client, availability.c_str(), 7, "offline", 1, true);

    const int keep_alive = std::max(5, static_cast<int>(m_config.keep_alive.count()));
    const int result = mosquitto_connect(client, m_config.host.c_str(), m_config.Port(), keep_alive);
    if (result != MOSQ_ERR_SUCCESS) {
        LogLine("mqtt: cannot connect to %s: %s%s%s", Broker().c_str(),
                result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result),
                session.tls_error.empty() ? "" : ": ", session.tls_error.c_str());
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(keep_alive);
    while (!session.connack && !session.lost && !m_thread.Stopping() && Clock::now() < deadline) PollOnce(session, 200);
    if (!session.connack) {
        LogLine("mqtt: %s did not accept the connection%s%s", Broker().c_str(),
                session.tls_error.empty() ? "" : ": ", session.tls_error.c_str());
        return false;
    }
    if (session.connack_result != 0) {
        LogLine("mqtt: %s refused the connection: %s%s%s", Broker().c_str(),
                m_config.protocol == 5 ? mosquitto_reason_string(session.connack_result)
                                       : mosquitto_connack_string(session.connack_result),
                m_config.username.empty() ? "" : " (user ", m_config.username.empty() ? "" : (m_config.username + ")").c_str());
        return false;
    }
    return true;
}

bool MqttLink::Serve() {
    Session session;
    if (!Connect(session)) return false;
    m_connected = true;
    LogLine("mqtt: connected to %s as %s, topics under %s", Broker().c_str(), m_client_id.c_str(), m_prefix.c_str());
    const std::string availability = m_prefix + "/availability";
    mosquitto_publish(session.client, nullptr, availability.c_str(), 6, "online", 1, true);
    if (m_config.homeassistant) {
        mosquitto_subscribe(session.client, nullptr, m_homeassistant_status_topic.c_str(), 1);
        session.discovery_wanted = true;
    }
    SendDiscovery(session);
    SendState(session, true);
    while (!session.lost && !m_thread.Stopping()) {
        Pump(session);
        PollOnce(session, 1000);
    }
    if (m_thread.Stopping() && !session.lost) SayOffline(session);
    if (!session.acknowledged.empty()) m_outbox.Remove(session.acknowledged);
    m_connected = false;
    if (session.lost && !m_thread.Stopping()) LogLine("mqtt: lost the connection to %s", Broker().c_str());
    return true;
}

void MqttLink::Pump(Session& session) {
    if (!session.acknowledged.empty()) {
        m_outbox.Remove(session.acknowledged);
        m_sent += session.acknowledged.size();
        session.acknowledged.clear();
    }
    SendEvents(session);
    SendDiscovery(session);
    SendState(session, false);
}

// With discovery on: on each connection, when Home Assistant starts and when
// the board's versions change, once the board was read. With it off: an
// empty retained message once, which removes a device that had it on.
void MqttLink::SendDiscovery(Session& session) {
    if (!m_config.homeassistant) {
        if (m_discovery_cleared) return;
        m_discovery_cleared =
            mosquitto_publish(session.client, nullptr, m_discovery_topic.c_str(), 0, nullptr, 1, true) == MOSQ_ERR_SUCCESS;
        return;
    }
    std::string message;
    {
        std::lock_guard lock(m_mutex);
        if ((!session.discovery_wanted && !m_versions_changed) || m_state.empty()) return;
        message = DiscoveryMessage(m_device);
        m_versions_changed = false;
    }
    session.discovery_wanted = false;
    mosquitto_publish(session.client, nullptr, m_discovery_topic.c_str(), static_cast<int>(message.size()),
                      message.data(), 1, true);
}

void MqttLink::SendEvents(Session& session) {
    if (session.in_flight.size() >= EVENTS_IN_FLIGHT) return;
    const std::string topic = m_prefix + "/event";
    for (const Outbox::Message& message :
         m_outbox.TakeForSending(session.after_id, EVENTS_IN_FLIGHT - session.in_flight.size())) {
        std::string payload = message.lost ? LossMessage(message.lost, message.created) : message.payload;
        if (message.maybe_sent) payload = MarkedDuplicate(payload);
        int mid = 0;
        if (mosquitto_publish(session.client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                              false) != MOSQ_ERR_SUCCESS) {
            session.lost = true;  // resent, marked, on the next connection
            return;
        }
        session.in_flight[mid] = message.id;
        session.after_id = message.id;
    }
}

void MqttLink::SendState(Session& session, bool force) {
    std::string state;
    {
        std::lock_guard lock(m_mutex);
        const bool due = force || m_state_changed || Clock::now() >= session.next_state;
        if (!due || m_state.empty()) return;
        state = m_state;
        m_state_changed = false;
    }
    session.next_state = Clock::now() + std::chrono::duration_cast<Clock::duration>(m_config.state_interval);
    const std::string topic = m_prefix + "/state";
    mosquitto_publish(session.client, nullptr, topic.c_str(), static_cast<int>(state.size()), state.data(), 1, true);
}

void MqttLink::SayOffline(Session& session) {
    const std::string availability = m_prefix + "/availability";
    int mid = 0;
    if (mosquitto_publish(session.client, &mid, availability.c_str(), 7, "offline", 1, true) == MOSQ_ERR_SUCCESS) {
        session.offline_mid = mid;
        const auto deadline = Clock::now() + OFFLINE_ACK_WAIT;
        while (!session.offline_acknowledged && !session.lost && Clock::now() < deadline) PollOnce(session, 100);
    }
    mosquitto_disconnect(session.client);
    LogLine("mqtt: disconnected from %s", Broker().c_str());
}

bool MqttLink::PollOnce(Session& session, int timeout_ms) {
    const int socket = mosquitto_socket(session.client);
    if (socket < 0) {
        session.lost = true;
        return false;
    }
    pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (mosquitto_want_write(session.client) ? POLLOUT : 0)), 0},
                     m_thread.WakeSlot()};
    ::poll(fds, 2, timeout_ms);
    int result = MOSQ_ERR_SUCCESS;
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) result = mosquitto_loop_read(session.client, 1);
    if (result == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT)) result = mosquitto_loop_write(session.client, 1);
    if (result == MOSQ_ERR_SUCCESS) result = mosquitto_loop_misc(session.client);
    m_thread.TakeWake(fds[1]);
    if (result != MOSQ_ERR_SUCCESS) session.lost = true;
    return result == MOSQ_ERR_SUCCESS;
}

void MqttLink::OnConnect(mosquitto*, void* self, int result) {
    auto& session = *static_cast<Session*>(self);
    session.connack = true;
    session.connack_result = result;
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int) { static_cast<Session*>(self)->lost = true; }

void MqttLink::OnPublish(mosquitto*, void* self, int mid) {
    auto& session = *static_cast<Session*>(self);
    if (session.offline_mid == mid) session.offline_acknowledged = true;
    const auto found = session.in_flight.find(mid);
    if (found == session.in_flight.end()) return;
    session.acknowledged.push_back(found->second);
    session.in_flight.erase(found);
}

void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& session = *static_cast<Session*>(self);
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   message->payload ? static_cast<std::size_t>(message->payloadlen) : 0);
    // Home Assistant's birth message: it has just started and needs the device again.
    if (payload == "online") session.discovery_wanted = true;
}

void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text) static_cast<Session*>(self)->tls_error = text;
}

}  // namespace vrxd
