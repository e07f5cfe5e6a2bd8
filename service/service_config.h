// The service's configuration file (TOML): what the power policy does on each
// board event, and where its hook scripts live. Every key is one row of the
// key table in service_config.cpp; a later section ([mqtt], [metrics]) is a
// few more rows and a member here.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_parsing.h"

namespace vrxd {

inline constexpr const char* DEFAULT_CONFIG_PATH = "/etc/vrx4620/vrx4620d.toml";

// What the policy may do; each key allows only some of them.
enum class Action { Ignore, Log, Suspend, Hibernate, PowerOff };
std::string_view ActionName(Action action);
std::optional<Action> ActionNamed(std::string_view name);

// Where the service keeps what must outlive it: systemd's StateDirectory=
// ($STATE_DIRECTORY, its first folder), else /var/lib/vrx4620.
std::string DefaultStateDirectory();

using Seconds = std::chrono::duration<double>;

// The system alarm bits, in bit order (bit 0 is over voltage).
inline constexpr std::size_t ALARM_COUNT = 5;
// The alarms' names in the configuration file, in bit order.
inline constexpr std::array<std::string_view, ALARM_COUNT> ALARM_KEYS{
    "over_voltage", "low_voltage", "over_temperature", "low_temperature", "fan_error"};

struct AlarmRule {
    Action action = Action::Log;  // Log or PowerOff
    Seconds delay{0};
};

// The Prometheus endpoint; off when `listen` is empty.
struct MetricsConfig {
    std::string listen = "127.0.0.1:9620";  // HOST:PORT, [IPv6]:PORT
};

// The MQTT link to the fleet's broker; off while `host` is empty.
struct MqttConfig {
    std::string host;
    std::optional<int> port;  // 8883 with TLS, 1883 without
    std::string ca_file;      // TLS when set; the broker's name is checked
    std::string cert_file;
    std::string key_file;
    std::string username;
    std::string password_file;  // never the password itself
    std::string client_id;      // empty: the machine id
    std::string topic_prefix;   // empty: "vrx4620/<hostname>"
    int protocol = 311;         // 311 (MQTT 3.1.1) or 5
    Seconds keep_alive{60};
    Seconds state_interval{60};
    std::string outbox = "/var/lib/vrx4620/outbox.db";
    long long outbox_max_messages = 100000;
    double outbox_max_age_days = 30;
    bool homeassistant = false;                     // Home Assistant's device discovery
    std::string homeassistant_prefix = "homeassistant";

    bool Enabled() const { return !host.empty(); }
    int Port() const { return port.value_or(ca_file.empty() ? 1883 : 8883); }
};

// A module (as `vrx4620ctl set` names it: "wwan") switched off this long
// after the ignition goes off, while the computer is still up.
struct ModuleStage {
    std::string module;
    Seconds delay{0};
};

struct ServiceConfig {
    Action sleep_key = Action::Suspend;
    Action ignition_off = Action::PowerOff;
    Seconds ignition_off_delay{10};
    std::optional<vrxctl::TimeOfDay> wake_at;
    std::string hook_dir = "/etc/vrx4620/event.d";
    Seconds hook_timeout{10};
    std::string profile;  // the settings file kept applied; empty: none
    Seconds profile_check_interval{600};
    std::string state_dir = DefaultStateDirectory();  // the pending actions and the record
    // Other programs' block inhibitors hold the ignition-off action back, up to
    // keep_awake_limit after its delay (and the MCU's power cut).
    bool keep_awake = true;
    Seconds keep_awake_limit{1800};
    // Every reading below the floor for the delay: a forced power-off. 0: off.
    int supply_floor_mv = 0;
    Seconds supply_floor_delay{60};
    std::vector<ModuleStage> ignition_off_modules;  // by delay, the earliest first
    // "FILE:LINE" of each key the file gave ("supply_floor_mv"), for what
    // only the start can check against the board.
    std::map<std::string, std::string, std::less<>> given_at;
    std::array<AlarmRule, ALARM_COUNT> alarms{};
    MetricsConfig metrics;
    MqttConfig mqtt;
};

// Whether a missing file is an error: the default path may be absent (the
// defaults apply), a path the administrator named may not.
enum class ConfigFile { Optional, Required };

struct ConfigLoad {
    std::optional<ServiceConfig> config;  // empty when the file was refused
    std::string error;                    // "FILE:LINE: reason" when refused
    bool from_defaults = false;           // the optional file was missing
};

ConfigLoad LoadServiceConfig(const std::string& path, ConfigFile file = ConfigFile::Required);
// The same for text already read; `path` names it in errors.
ConfigLoad ParseServiceConfig(std::string_view text, const std::string& path);

}  // namespace vrxd
