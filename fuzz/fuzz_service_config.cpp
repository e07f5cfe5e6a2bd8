// Arbitrary bytes as the service's configuration file, checked as the service
// checks it at its start. A file is either taken, with every value within
// what the policy, the hooks and the fleet's link rely on, or refused with
// "FILE:LINE: reason".
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "require.h"
#include "service_config.h"

namespace {

constexpr const char* PATH = "vrx4620d.toml";
constexpr double DAY = 86400;

bool Within(vrxd::Seconds seconds, bool zero_allowed) {
    const double value = seconds.count();
    return std::isfinite(value) && value <= DAY && (zero_allowed ? value >= 0 : value > 0);
}

bool IsAbsolute(const std::string& path) { return path.starts_with('/'); }

bool IsTimeOfDay(const vrxctl::TimeOfDay& time) {
    return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0 &&
           time.second <= 59;
}

// Not empty, no wildcard, no empty level.
bool IsTopic(const std::string& topic) {
    return !topic.empty() && topic.find_first_of("+#") == std::string::npos && !topic.starts_with('/') &&
           !topic.ends_with('/') && topic.find("//") == std::string::npos;
}

void CheckTaken(const vrxd::ServiceConfig& config) {
    using vrxd::Action;
    Require(config.sleep_key != Action::Log, "the sleep key never only logs");
    Require(config.ignition_off != Action::Log && config.ignition_off != Action::Hibernate,
            "the ignition suspends, powers off or is ignored");
    Require(Within(config.ignition_off_delay, true) && Within(config.hook_timeout, false) &&
                Within(config.profile_check_interval, false),
            "the policy's durations within a day");
    Require(!config.wake_at || IsTimeOfDay(*config.wake_at), "the wake-up time is a time of day");
    Require(IsAbsolute(config.hook_dir), "the hooks' folder is an absolute path");
    Require(config.profile.empty() || IsAbsolute(config.profile), "the profile is an absolute path");
    Require(IsAbsolute(config.state_dir), "the state folder is an absolute path");
    Require(Within(config.keep_awake_limit, true), "the keep-awake limit within a day");
    for (const vrxd::AlarmRule& alarm : config.alarms) {
        Require(alarm.action == Action::Log || alarm.action == Action::PowerOff, "an alarm logs or powers off");
        Require(Within(alarm.delay, true), "an alarm's delay within a day");
    }
    const vrxd::MqttConfig& mqtt = config.mqtt;
    Require(mqtt.Port() >= 1 && mqtt.Port() <= 65535, "the broker's port is a port");
    Require(mqtt.protocol == 311 || mqtt.protocol == 5, "MQTT 3.1.1 or 5");
    Require(Within(mqtt.keep_alive, false) && Within(mqtt.state_interval, false), "the link's durations within a day");
    Require(IsAbsolute(mqtt.outbox), "the outbox is an absolute path");
    Require(IsTopic(mqtt.homeassistant_prefix), "the discovery prefix is a topic to publish under");
    for (const std::string* path : {&mqtt.ca_file, &mqtt.cert_file, &mqtt.key_file, &mqtt.password_file})
        Require(path->empty() || IsAbsolute(*path), "the link's files are absolute paths");
    Require(mqtt.outbox_max_messages >= 1 && mqtt.outbox_max_messages <= 100000000, "the outbox holds some messages");
    Require(std::isfinite(mqtt.outbox_max_age_days) && mqtt.outbox_max_age_days > 0 &&
                mqtt.outbox_max_age_days <= 3650,
            "the outbox keeps messages for a while");
}

// "vrx4620d.toml:12: reason"
void CheckRefusal(std::string_view error) {
    const std::string_view prefix = PATH;
    Require(error.starts_with(prefix) && error.size() > prefix.size() + 1 && error[prefix.size()] == ':',
            "a refusal names the file");
    std::size_t at = prefix.size() + 1;
    const std::size_t digits = at;
    while (at < error.size() && std::isdigit(static_cast<unsigned char>(error[at]))) ++at;
    Require(at > digits && error.substr(at, 2) == ": " && error.size() > at + 2, "a refusal gives a line and a reason");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vrxd::ConfigLoad load = vrxd::ParseServiceConfig({reinterpret_cast<const char*>(data), size}, PATH);
    Require(!load.from_defaults, "a file's text is never the defaults");
    Require(load.config.has_value() == load.error.empty(), "a file is taken or refused with a reason");
    if (load.config) CheckTaken(*load.config);
    else CheckRefusal(load.error);
    return 0;
}
