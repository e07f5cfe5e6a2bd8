// Unsolicited MCU events: the sleep key and system alarms, each delivered to
// the application's callback on a thread started for that one event.
#pragma once

#include <cstdint>

#include "protocol.h"

namespace vrx {

// Called on the receiver thread for every decoded event frame.
void RouteEvent(std::uint8_t command, const std::uint8_t* payload, std::int32_t length);

}  // namespace vrx
