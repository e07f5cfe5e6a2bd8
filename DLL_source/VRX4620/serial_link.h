// The serial link: the open port, the receiver thread that is its only
// reader, and the write path that requests use. The link knows nothing of
// what the frames mean: it hands each one that decoded to the sink it was
// opened with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_codec.h"

namespace vrx {

// The COM port number the trace names; the device itself comes from the
// platform layer.
inline constexpr int LINK_PORT_NUMBER = 5;

// Called on the receiver thread for every frame that decoded.
using FrameSink = void (*)(const DecodedFrame& frame);

// Closes any open link, then opens the port and starts the receiver.
// DEV_OK, DEV_ERR_NOT_CONNECTED or DEV_ERR_THREAD_START.
int OpenLink(FrameSink sink);
void CloseLink();

bool LinkOpen();
// Writes one whole frame to the port. False when the write fails or the
// link is closed.
bool WriteFrame(const std::uint8_t* frame, std::size_t count);

}  // namespace vrx
