#include "home_assistant.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

namespace vrxd {
namespace {

using Json = nlohmann::ordered_json;

// How Home Assistant shows each key of the state message; the board's rows
// (board_reading.cpp) give the keys' inner names.
struct ComponentKind {
    std::string_view state_key;
    std::string_view platform;  // "sensor" or "binary_sensor"
    std::string_view name;      // a row of several values adds the value's name
    std::string_view device_class;
    std::string_view unit;
    std::string_view scale;     // appended to the value: " / 1000"
};

constexpr std::array<ComponentKind, 6> KINDS{{
    {"ignition", "binary_sensor", "Ignition", "power", "", ""},
    {"supply_voltage_millivolts", "sensor", "Supply voltage", "voltage", "V", " / 1000"},
    {"input_frequency_hertz", "sensor", "Input frequency", "frequency", "Hz", ""},
    {"fan_rpm", "sensor", "Fan speed", "", "rpm", ""},
    {"modules", "binary_sensor", "Module", "", "", ""},
    {"board_answering", "binary_sensor", "Board answering", "connectivity", "", ""},
}};

// "{{ ... if value_json.a is defined and value_json.a.b is defined else None }}":
// a value the reading lacks shows as unknown, not as an error.
std::string Guarded(const std::string& expression, const std::vector<std::string>& path) {
    std::string field = "value_json";
    std::string guard;
    for (const std::string& part : path) {
        field += "." + part;
        guard += (guard.empty() ? "" : " and ") + field + " is defined";
    }
    std::string text = "{{ ";
    text.append(expression).append(" if ").append(guard).append(" else None }}");
    return text;
}

std::string Field(const std::vector<std::string>& path) {
    std::string field = "value_json";
    for (const std::string& part : path) field += "." + part;
    return field;
}

Json Component(const DiscoveryDevice& device, const ComponentKind& kind, const std::string& id,
               const std::string& name, const std::vector<std::string>& path) {
    const bool binary = kind.platform == "binary_sensor";
    const std::string expression =
        binary ? "('ON' if " + Field(path) + " else 'OFF')" : Field(path) + std::string(kind.scale);
    Json component{{"p", kind.platform}, {"name", name}, {"unique_id", device.id + "_" + id},
                   {"value_template", Guarded(expression, path)}};
    if (!kind.device_class.empty()) component["device_class"] = kind.device_class;
    if (!kind.unit.empty()) {
        component["unit_of_measurement"] = kind.unit;
        component["state_class"] = "measurement";
    }
    return component;
}

void AddComponents(const DiscoveryDevice& device, const ComponentKind& kind, Json& components) {
    const std::string key(kind.state_key);
    bool in_table = false;
    for (const BoardValueRow& row : BoardValueTable()) {
        if (row.state_key != kind.state_key) continue;
        in_table = true;
        if (row.label.empty()) {
            components[key] = Component(device, kind, key, std::string(kind.name), {key});
            continue;
        }
        for (std::string_view value : row.names) {
            const std::string inner(value);
            components[key + "_" + inner] =
                Component(device, kind, key + "_" + inner, std::string(kind.name) + " " + inner, {key, inner});
        }
    }
    // A key the service adds beside the board's values.
    if (!in_table) components[key] = Component(device, kind, key, std::string(kind.name), {key});
}

// The pending action and its deadline, "none" and unknown while none is pending.
void AddPendingAction(const DiscoveryDevice& device, Json& components) {
    const std::string guard = "value_json.pending_action is defined";
    components["pending_action"] = {
        {"p", "sensor"}, {"name", "Pending action"}, {"unique_id", device.id + "_pending_action"},
        {"value_template", "{{ value_json.pending_action.action if " + guard + " else 'none' }}"}};
    components["pending_action_deadline"] = {
        {"p", "sensor"}, {"name", "Pending action deadline"}, {"unique_id", device.id + "_pending_action_deadline"},
        {"device_class", "timestamp"},
        {"value_template", "{{ value_json.pending_action.deadline if " + guard + " else None }}"}};
}

}  // namespace

std::string DiscoveryTopic(std::string_view discovery_prefix, std::string_view device_id) {
    std::string topic(discovery_prefix);
    topic.append("/device/").append(device_id).append("/config");
    return topic;
}

std::string HomeAssistantStatusTopic(std::string_view discovery_prefix) {
    return std::string(discovery_prefix) + "/status";
}

std::string DiscoveryDeviceId(std::string_view machine_id) {
    std::string id = "vrx4620_";
    for (char c : machine_id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        id += allowed ? c : '_';
    }
    return id;
}

std::string DiscoveryMessage(const DiscoveryDevice& device) {
    Json dev{{"ids", Json::array({device.id})}, {"name", device.name}, {"mdl", "VRX4620"}};
    if (device.mcu_firmware) dev["sw"] = std::to_string(*device.mcu_firmware);
    if (device.hardware_revision) dev["hw"] = std::to_string(*device.hardware_revision);
    Json components = Json::object();
    for (const ComponentKind& kind : KINDS) AddComponents(device, kind, components);
    AddPendingAction(device, components);
    const Json message{{"dev", dev},
                       {"o", {{"name", "vrx4620d"}, {"sw", device.service_version}}},
                       {"cmps", components},
                       {"state_topic", device.topic_prefix + "/state"},
                       {"availability_topic", device.topic_prefix + "/availability"},
                       {"payload_available", "online"},
                       {"payload_not_available", "offline"},
                       {"qos", 1}};
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void TakeVersions(const BoardReading& reading, DiscoveryDevice& device) {
    const auto& table = BoardValueTable();
    for (std::size_t i = 0; i < table.size() && i < reading.values.size(); ++i) {
        if (table[i].state_key != "firmware" || !reading.values[i]) continue;
        const int value = (*reading.values[i])[0];
        if (table[i].names[0] == "mcu") device.mcu_firmware = value;
        if (table[i].names[0] == "hardware_revision") device.hardware_revision = value;
    }
}

}  // namespace vrxd
