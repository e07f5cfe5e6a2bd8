/*
 * Appends one framed message to a buffer, leaving earlier frames in place: it grows the buffer by
 * the frame's capacity, then trims it to the bytes written.
 */
#include "message_framing.h"

#include "frame_codec.h"

namespace vrxsim {

void AppendFrame(const Message& message, bool corrupt_crc, std::vector<std::uint8_t>& frame) {
    const vrx::MessageHeader header{message.group, message.kind, message.command};
    const std::uint8_t crc = vrx::MessageCrc(header, message.payload.data(), message.payload.size());
    const std::size_t start = frame.size();
    frame.resize(start + vrx::FrameCapacity(message.payload.size()));
    // Inverting every bit guarantees a mismatch: 0x5A becomes 0xA5.
    const auto written = vrx::BuildFrame(frame.data() + start, header, message.payload.data(), message.payload.size(),
                                         corrupt_crc ? static_cast<std::uint8_t>(~crc) : crc);
    frame.resize(start + static_cast<std::size_t>(written));
}

}  // namespace vrxsim
