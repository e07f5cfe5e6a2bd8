/*
 * Feeds byte streams to a FrameCutter one byte at a time and checks which frames and errors come
 * out. Feed returns 0 while there is nothing to report, 1 for a decoded frame and an error code
 * for a bad one. The Cut helpers collect the nonzero results in order, so a test can check both
 * what was reported and that nothing else was. State stays in the cutter between calls, which the
 * reset test relies on.
 */
#include "frame_cutter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Pass {
    int result;
    Bytes message;  // group, kind, command, payload on DEV_OK
};

// Continues with the state the cutter already has, so one stream can be split over several calls.
// The payload is copied out at once because the same frame object serves the bytes that follow.
std::vector<Pass> Cut(vrx::FrameCutter& cutter, const Bytes& stream) {
    std::vector<Pass> passes;
    vrx::DecodedFrame frame;
    for (std::uint8_t b : stream) {
        const int result = cutter.Feed(b, frame);
        if (result == 0) continue;
        Pass pass{result, {}};
        if (result == 1) {
            pass.message = {frame.group, frame.kind, frame.command};
            pass.message.insert(pass.message.end(), frame.payload, frame.payload + frame.payload_length);
        }
        passes.push_back(pass);
    }
    return passes;
}

std::vector<Pass> Cut(const Bytes& stream) {
    vrx::FrameCutter cutter;
    return Cut(cutter, stream);
}

// A valid frame with payload 0x05 and CRC 0x32, used where a test needs the cutter to recover.
const Bytes RESPONSE = {0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2};

TEST(FrameCutter, GarbageAndStrayEndBytesBeforeAFrameAreDiscarded) {
    // The escape byte stands right before the start byte, so this also shows that it does not
    // swallow 0xF1 outside a frame.
    Bytes stream = {0x13, 0xF2, 0x00, 0xF0};
    stream.insert(stream.end(), RESPONSE.begin(), RESPONSE.end());
    const auto passes = Cut(stream);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].result, 1);
    EXPECT_EQ(passes[0].message, (Bytes{0x00, 0x02, 0x01, 0x05}));
}

TEST(FrameCutter, SecondStartByteRestartsTheFrame) {
    // The abandoned first half yields no error, only the one complete frame.
    const auto passes = Cut({0xF1, 0x00, 0x02, 0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2});
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].message, (Bytes{0x00, 0x02, 0x01, 0x05}));
}

TEST(FrameCutter, NextFrameFollowsACrcMismatch) {
    const auto passes = Cut({0xF1, 0x00, 0x02, 0x01, 0x05, 0x33, 0xF2, 0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2});
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].result, vrx::DEV_ERR_FRAME_CRC);
    EXPECT_EQ(passes[1].result, 1);
}

// A body of `length` bytes that decodes: header, payload, CRC.
Bytes BodyOf(int length) {
    // Callers insert the result without escaping it, so the length is also the count of bytes on
    // the wire. The CRC must therefore not fall in 0xF0 to 0xF3 where the body has to decode.
    // Lengths below 4 still give four bytes.
    Bytes message = {0x00, 0x02, 0x23};
    while (static_cast<int>(message.size()) < length - 1) message.push_back(0x11);
    message.push_back(vrx::ComputeCrc8(message.data(), message.size()));
    return message;
}

TEST(FrameCutter, BodyOfExactlyTheBufferSizeDecodes) {
    Bytes stream = {0xF1};
    const Bytes body = BodyOf(vrx::RECEIVE_BUFFER_SIZE);
    stream.insert(stream.end(), body.begin(), body.end());
    stream.push_back(0xF2);
    const auto passes = Cut(stream);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].result, 1);
    // One less than the body, as the collected message leaves out the CRC.
    EXPECT_EQ(passes[0].message.size(), static_cast<std::size_t>(vrx::RECEIVE_BUFFER_SIZE - 1));
}

TEST(FrameCutter, OverlongBodyOverflowsAndTheRestIsSkippedToTheNextStart) {
    Bytes stream = {0xF1};
    const Bytes body = BodyOf(vrx::RECEIVE_BUFFER_SIZE + 1);
    stream.insert(stream.end(), body.begin(), body.end());
    // These bytes and the end marker must add no result of their own: the overlong frame counts
    // once.
    stream.insert(stream.end(), {0x11, 0x11, 0xF2});
    stream.insert(stream.end(), RESPONSE.begin(), RESPONSE.end());
    const auto passes = Cut(stream);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].result, vrx::DEV_ERR_RECEIVE_OVERFLOW);
    EXPECT_EQ(passes[1].result, 1);
}

TEST(FrameCutter, TheEscapedBodyOfADecodedFrameStaysReadable) {
    vrx::FrameCutter cutter;
    vrx::DecodedFrame frame;
    const Bytes escaped = {0xF1, 0x00, 0x02, 0x41, 0xF0, 0x02, 0x0E, 0xF2};
    int result = 0;
    // Only the result for the final 0xF2 is kept, since that byte completes the frame.
    for (std::uint8_t b : escaped) result = cutter.Feed(b, frame);
    ASSERT_EQ(result, vrx::FRAME_OK);
    EXPECT_EQ(Bytes(cutter.Body().begin(), cutter.Body().end()), Bytes(escaped.begin() + 1, escaped.end() - 1));
    EXPECT_EQ(frame.payload[0], 0xF2);
}

TEST(FrameCutter, ResetDropsAPartlyReadFrame) {
    vrx::FrameCutter cutter;
    // The first four bytes of RESPONSE; the three fed after the reset would otherwise complete it.
    EXPECT_TRUE(Cut(cutter, {0xF1, 0x00, 0x02, 0x01}).empty());
    cutter.Reset();
    // Without a start byte the rest of the old frame is noise.
    EXPECT_TRUE(Cut(cutter, {0x05, 0x32, 0xF2}).empty());
    EXPECT_EQ(Cut(cutter, RESPONSE).size(), 1u);
}

}  // namespace
