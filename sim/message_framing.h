// Puts an MCU message on the wire: group, kind, command, payload and CRC,
// byte-stuffed between a start and an end byte.
#pragma once

#include <cstdint>
#include <vector>

#include "mcu_emulator.h"

namespace vrxsim {

// Appends the frame of `message` to `frame`. `corrupt_crc` sends a CRC that
// does not match.
void AppendFrame(const Message& message, bool corrupt_crc, std::vector<std::uint8_t>& frame);

}  // namespace vrxsim
