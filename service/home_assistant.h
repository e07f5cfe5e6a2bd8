// Home Assistant's MQTT device discovery: the vehicle as one device, its
// board values as read-only components that read the retained state topic
// with value templates and share the link's availability topic (and its last
// will). No component has a command topic: the fleet link never writes to
// the board.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board_reading.h"

namespace vrxd {

// What names the device in Home Assistant.
struct DiscoveryDevice {
    std::string id;             // "vrx4620_<machine id>": the topic's object id and the device's identifier
    std::string name;           // the host name
    std::string topic_prefix;   // the link's own topics, "vrx4620/<hostname>"
    std::string service_version;
    std::optional<int> mcu_firmware;       // the device's software version
    std::optional<int> hardware_revision;
};

// "<prefix>/device/<id>/config".
std::string DiscoveryTopic(std::string_view discovery_prefix, std::string_view device_id);
// "<prefix>/status", where Home Assistant says "online" when it starts.
std::string HomeAssistantStatusTopic(std::string_view discovery_prefix);
// The device identifier made of a machine id: letters, digits, '_' and '-' only.
std::string DiscoveryDeviceId(std::string_view machine_id);

// The discovery message: the device, the origin and one component per value.
std::string DiscoveryMessage(const DiscoveryDevice& device);

// The versions a reading gives the device (left empty when not read).
void TakeVersions(const BoardReading& reading, DiscoveryDevice& device);

}  // namespace vrxd
