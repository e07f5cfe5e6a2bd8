// Unsolicited MCU events: the sleep key and system alarms, each delivered to
// the application's callback on a thread started for that one event.
#pragma once

#include <cstdint>

namespace vrx {

inline constexpr std::uint8_t EVENT_KEY = 1;
inline constexpr std::uint8_t EVENT_SYSTEM_ALARM = 3;
inline constexpr std::uint8_t KEY_CODE_SLEEP = 0x81;

// Called on the receiver thread for every decoded event frame.
void RouteEvent(std::uint8_t command, const std::uint8_t* payload, std::int32_t length);

}  // namespace vrx
