// The MQTT link to the fleet's broker (libmosquitto): availability (retained,
// "online", the last will "offline", "offline" on a clean stop), the retained
// state on connection, on a change and every state_interval, and the events
// from the outbox in order, QoS 1, each removed once the broker acknowledged
// it. One thread of its own connects, reconnects with a growing pause and
// serves the connection; each connection is a fresh client, so nothing is
// resent behind the outbox's back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board_reading.h"
#include "component_thread.h"
#include "fleet_messages.h"
#include "home_assistant.h"
#include "metrics.h"
#include "outbox.h"
#include "service_config.h"

struct mosquitto;
struct mosquitto_message;

namespace vrxd {

class MqttLink {
public:
    MqttLink(const MqttConfig& config, Outbox& outbox);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    bool Start(std::string& error);
    // Says "offline" and disconnects when connected, then ends the thread.
    void Stop();

    // A new message waits in the outbox.
    void EventAdded();
    // The newest board reading and what goes with it; a discrete change is
    // sent at once.
    void StateRead(const BoardReading& reading, const VehicleStatus& status, bool discrete_change);

    FleetLinkStatus Status() const;

private:
    struct Session;
    void Run();
    bool Serve();  // one connection; whether it was made
    bool Connect(Session& session);
    void Pump(Session& session);
    void SendEvents(Session& session);
    void SendState(Session& session, bool force);
    void SendDiscovery(Session& session);
    void SayOffline(Session& session);
    bool PollOnce(Session& session, int timeout_ms);
    void WaitPause(std::chrono::milliseconds pause);
    std::string Broker() const;

    static void OnConnect(mosquitto*, void* self, int result);
    static void OnDisconnect(mosquitto*, void* self, int result);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    const MqttConfig m_config;
    Outbox& m_outbox;
    std::string m_prefix;
    std::string m_client_id;
    vrx::runtime::ComponentThread m_thread;
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint64_t> m_sent{0};
    const std::string m_discovery_topic;
    const std::string m_homeassistant_status_topic;
    bool m_discovery_cleared = false;  // the link's thread's: discovery off, its message removed

    mutable std::mutex m_mutex;
    std::string m_state;          // the newest state message
    bool m_state_changed = false;
    DiscoveryDevice m_device;          // its versions from the readings
    bool m_versions_changed = false;
};

}  // namespace vrxd
