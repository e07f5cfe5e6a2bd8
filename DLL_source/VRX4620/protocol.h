// What host and MCU agree on: the frame's reserved bytes, the message header,
// the kinds of message, the event codes, the answer wait and the size of a
// receive buffer.
// The library and the simulated board both take them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrx {

inline constexpr std::uint8_t FRAME_START = 0xF1;
inline constexpr std::uint8_t FRAME_END = 0xF2;
inline constexpr std::uint8_t FRAME_ESCAPE = 0xF0;

inline constexpr std::size_t HEADER_LENGTH = 3;  // group, kind, command
inline constexpr std::uint8_t GROUP_MAIN = 0x00;
inline constexpr std::uint8_t KIND_GET = 0x02;
inline constexpr std::uint8_t KIND_SET = 0x03;
inline constexpr std::uint8_t KIND_EVENT = 0x04;

// Unsolicited MCU events (group 0, kind 4), one byte each: the key value or
// the alarm bits (VRX4620_ALARM_ in VRX4620.h).
inline constexpr std::uint8_t EVENT_KEY = 1;
inline constexpr std::uint8_t EVENT_SYSTEM_ALARM = 3;
inline constexpr std::uint8_t KEY_CODE_SLEEP = 0x81;

// The G-sensor command reaches the accelerometer's registers 0 to 57, of which
// 1 to 28 are reserved; one request reads up to 127 bytes or writes up to 64.
// The three axes are the six bytes from DATAX0: X, Y and Z, each low byte first.
inline constexpr int GSENSOR_LAST_REGISTER = 57;
inline constexpr int GSENSOR_LAST_RESERVED_REGISTER = 28;
inline constexpr int GSENSOR_MAX_READ = 127;
inline constexpr int GSENSOR_MAX_WRITE = 64;
inline constexpr int GSENSOR_DATAX0 = 0x32;
inline constexpr int GSENSOR_AXIS_BYTES = 6;

// How long a request waits for the MCU's answer: the library's own wait, and
// the service's for a request it passes on from a client.
inline constexpr int RESPONSE_TIMEOUT_MS = 1000;

// The longest frame body either end keeps; a longer one is dropped.
inline constexpr int RECEIVE_BUFFER_SIZE = 1024;

}  // namespace vrx
