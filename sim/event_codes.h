// The MCU's unsolicited event frames (group 0, kind 4): their codes and the
// values they carry.
#pragma once

#include <cstdint>

namespace vrxsim {

inline constexpr std::uint8_t EVENT_KEY = 1;           // one byte: the key value
inline constexpr std::uint8_t EVENT_SYSTEM_ALARM = 3;  // one byte: the alarm bits

inline constexpr std::uint8_t KEY_CODE_SLEEP = 0x81;

inline constexpr std::uint8_t ALARM_OVER_VOLTAGE = 0x01;
inline constexpr std::uint8_t ALARM_LOW_VOLTAGE = 0x02;
inline constexpr std::uint8_t ALARM_OVER_TEMPERATURE = 0x04;
inline constexpr std::uint8_t ALARM_LOW_TEMPERATURE = 0x08;
inline constexpr std::uint8_t ALARM_FAN_ERROR = 0x10;

}  // namespace vrxsim
