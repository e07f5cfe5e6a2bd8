#include "message_framing.h"

#include "frame_codec.h"

namespace vrxsim {

void AppendFrame(const Message& message, bool corrupt_crc, std::vector<std::uint8_t>& scratch,
                 std::vector<std::uint8_t>& frame) {
    scratch.assign({message.group, message.kind, message.command});
    scratch.insert(scratch.end(), message.payload.begin(), message.payload.end());
    const std::uint8_t crc = vrx::ComputeCrc8(scratch.data(), scratch.size());
    scratch.push_back(corrupt_crc ? static_cast<std::uint8_t>(~crc) : crc);
    const std::size_t start = frame.size();
    frame.resize(start + 2 * scratch.size() + 2);
    const auto written = vrx::EncodeFrame(frame.data() + start, scratch.data(), scratch.size());
    frame.resize(start + static_cast<std::size_t>(written));
}

}  // namespace vrxsim
