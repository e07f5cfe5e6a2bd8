// Arbitrary bytes as the received stream: cut into frames as the receiver
// cuts them, with the link trace watching, and the same bytes decoded as one
// frame body. Every frame that decodes must encode back to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "VRX4620.h"
#include "frame_cutter.h"
#include "link_trace.h"
#include "require.h"

namespace {

bool SameMessage(const vrx::DecodedFrame& a, const vrx::DecodedFrame& b) {
    return a.group == b.group && a.kind == b.kind && a.command == b.command &&
           a.payload_length == b.payload_length &&
           std::memcmp(a.payload, b.payload, static_cast<std::size_t>(a.payload_length)) == 0;
}

// Encodes the decoded message as a request is built and decodes the body
// again; a body too long for the receive buffer cannot travel and is skipped.
void CheckRoundTrip(const vrx::DecodedFrame& decoded) {
    Require(decoded.payload_length >= 0 && decoded.payload_length <= vrx::RECEIVE_BUFFER_SIZE - 4,
            "payload length within the receive buffer");
    const auto payload = static_cast<std::size_t>(decoded.payload_length);
    std::uint8_t wire[vrx::FrameCapacity(vrx::RECEIVE_BUFFER_SIZE)];
    const std::int32_t length =
        vrx::BuildFrame(wire, {decoded.group, decoded.kind, decoded.command}, decoded.payload, payload);
    const int body_length = length - 2;
    if (body_length > vrx::RECEIVE_BUFFER_SIZE) return;
    vrx::DecodedFrame again;
    Require(vrx::DecodeFrame(wire + 1, body_length, again) == DEV_OK, "an encoded message decodes");
    Require(SameMessage(decoded, again), "decoding undoes encoding");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VRX4620_TRACE", "/dev/null", 0);
    vrx::Trace().Open();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vrx::FrameCutter cutter(&vrx::Trace());
    vrx::DecodedFrame frame;
    for (std::size_t i = 0; i < size; ++i) {
        if (cutter.Feed(data[i], frame) != DEV_OK) continue;
        CheckRoundTrip(frame);
        frame = vrx::DecodedFrame{};
    }
    const int body_length = static_cast<int>(std::min<std::size_t>(size, vrx::RECEIVE_BUFFER_SIZE));
    if (vrx::DecodeFrame(data, body_length, frame) == DEV_OK) CheckRoundTrip(frame);
    return 0;
}
