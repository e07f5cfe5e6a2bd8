// The serial link: the open port, the receiver thread that is its only
// reader, and the write path that requests use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrx {

// The COM port number the trace names; the device itself comes from the
// platform layer.
inline constexpr int LINK_PORT_NUMBER = 5;

bool LinkOpen();
// Writes one whole frame to the port. False when the write fails or the
// link is closed.
bool WriteFrame(const std::uint8_t* frame, std::size_t count);

}  // namespace vrx
