/*
 * Checks the frame codec against fixed byte sequences: the CRC alone, then whole messages built
 * into frames and decoded back. On the wire a frame is 0xF1, the escaped message with its CRC
 * last, then 0xF2; inside it, bytes 0xF0 to 0xF3 become 0xF0 followed by the byte minus 0xF0.
 * DecodeFrame takes the body without the start and end bytes, so the tests strip them from wire
 * data first. It returns 1 when a frame decodes and an error code otherwise. The parameterised
 * tests read their samples from tables, so a new case needs only a new row.
 */
#include "frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps the message as given and adds no CRC, so a caller that wants to decode the result appends
// one first. The buffer holds the worst case, two marker bytes plus two bytes for each escaped
// one, and is then cut to the returned length.
Bytes Encode(const Bytes& message) {
    Bytes frame(2 + 2 * message.size());
    frame.resize(static_cast<std::size_t>(vrx::EncodeFrame(frame.data(), message.data(), message.size())));
    return frame;
}

int Decode(const Bytes& body, vrx::DecodedFrame& frame) {
    return vrx::DecodeFrame(body.data(), static_cast<int>(body.size()), frame);
}

TEST(Crc8, CheckValues) {
    const std::string check = "123456789";
    EXPECT_EQ(vrx::ComputeCrc8(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xC6);
    EXPECT_EQ(vrx::ComputeCrc8(reinterpret_cast<const std::uint8_t*>("abc"), 3), 0xDE);
    // With no bytes to process, the start value of zero comes back unchanged.
    EXPECT_EQ(vrx::ComputeCrc8(nullptr, 0), 0x00);
    // Continued over a second piece, the CRC is that of the whole.
    const auto* digits = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(vrx::ComputeCrc8(digits + 4, 5, vrx::ComputeCrc8(digits, 4)), 0xC6);
}

TEST(Crc8, TableFormEqualsBitwiseForm) {
    for (unsigned value = 0; value < 256; ++value) {
        const std::uint8_t byte = static_cast<std::uint8_t>(value);
        std::uint8_t r = byte;
        // Eight shifts, top bit first, with 0x5A folded in whenever a one drops out. For 0x01,
        // seven shifts give 0x80 and the eighth gives 0x5A.
        for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>((r & 0x80) ? (r << 1) ^ 0x5A : r << 1);
        EXPECT_EQ(vrx::ComputeCrc8(&byte, 1), r) << value;
    }
}

struct WorkedFrame {
    Bytes message;  // without CRC
    std::uint8_t crc;
    Bytes wire;
};

class WorkedFrames : public testing::TestWithParam<WorkedFrame> {};

TEST_P(WorkedFrames, EncodeAndDecodeAsOnTheWire) {
    const WorkedFrame& w = GetParam();
    const vrx::MessageHeader header{w.message[0], w.message[1], w.message[2]};
    const Bytes payload(w.message.begin() + 3, w.message.end());
    EXPECT_EQ(vrx::MessageCrc(header, payload.data(), payload.size()), w.crc);
    // The escaped length is known only from the return value of BuildFrame, so the buffer starts
    // at full capacity and is trimmed afterwards.
    Bytes frame(vrx::FrameCapacity(payload.size()));
    frame.resize(static_cast<std::size_t>(vrx::BuildFrame(frame.data(), header, payload.data(), payload.size())));
    EXPECT_EQ(frame, w.wire);

    vrx::DecodedFrame decoded;
    ASSERT_EQ(Decode(Bytes(w.wire.begin() + 1, w.wire.end() - 1), decoded), 1);
    EXPECT_EQ(decoded.group, w.message[0]);
    EXPECT_EQ(decoded.kind, w.message[1]);
    EXPECT_EQ(decoded.command, w.message[2]);
    EXPECT_EQ(Bytes(decoded.payload, decoded.payload + decoded.payload_length),
              Bytes(w.message.begin() + 3, w.message.end()));
}

// The last two rows cover escaping: a payload byte 0xF2 goes out as 0xF0 0x02, and a CRC of 0xF0
// as 0xF0 0x00.
INSTANTIATE_TEST_SUITE_P(
    Frames, WorkedFrames,
    testing::Values(WorkedFrame{{0x00, 0x02, 0x01}, 0xAC, {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2}},
                    WorkedFrame{{0x00, 0x02, 0x01, 0x05}, 0x32, {0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2}},
                    WorkedFrame{{0x00, 0x03, 0x43, 0x01}, 0x5A, {0xF1, 0x00, 0x03, 0x43, 0x01, 0x5A, 0xF2}},
                    WorkedFrame{{0x00, 0x02, 0x41, 0xF2}, 0x0E, {0xF1, 0x00, 0x02, 0x41, 0xF0, 0x02, 0x0E, 0xF2}},
                    WorkedFrame{{0x00, 0x03, 0x1D, 0x00}, 0xF0, {0xF1, 0x00, 0x03, 0x1D, 0x00, 0xF0, 0x00, 0xF2}}));

TEST(EncodeFrame, LengthGrowsByOneForEachReservedByte) {
    const Bytes plain = {0x00, 0x01, 0xEF, 0xF4, 0xFF};
    EXPECT_EQ(Encode(plain).size(), plain.size() + 2);
    const Bytes reserved = {0xF0, 0xF1, 0xF2, 0xF3};
    EXPECT_EQ(Encode(reserved), (Bytes{0xF1, 0xF0, 0x00, 0xF0, 0x01, 0xF0, 0x02, 0xF0, 0x03, 0xF2}));
}

struct BadBody {
    const char* what;
    Bytes body;
    int result;
};

class MalformedBodies : public testing::TestWithParam<BadBody> {};

TEST_P(MalformedBodies, AreRejectedWithoutFillingTheFrame) {
    vrx::DecodedFrame frame;
    // A marker value that no sample contains: if it survives, the rejected body was not written to
    // this field.
    frame.command = 0x77;
    EXPECT_EQ(Decode(GetParam().body, frame), GetParam().result) << GetParam().what;
    EXPECT_EQ(frame.command, 0x77);
}

// The two-byte rows pin the order of the checks. The CRC of 0x00 is 0x00, so the first row passes
// the CRC and fails on its length, while the second already fails on the CRC.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MalformedBodies,
    testing::Values(BadBody{"empty", {}, vrx::DEV_ERR_FRAME_FORMAT},
                    BadBody{"one byte", {0x00}, vrx::DEV_ERR_FRAME_FORMAT},
                    BadBody{"two bytes, right CRC", {0x00, 0x00}, vrx::DEV_ERR_FRAME_FORMAT},
                    BadBody{"two bytes, wrong CRC", {0x00, 0x01}, vrx::DEV_ERR_FRAME_CRC},
                    BadBody{"escape above 3", {0x00, 0x02, 0xF0, 0x04, 0x01}, vrx::DEV_ERR_FRAME_FORMAT},
                    BadBody{"escape last", {0x00, 0x02, 0x01, 0xF0}, vrx::DEV_ERR_FRAME_FORMAT},
                    BadBody{"wrong CRC", {0x00, 0x02, 0x01, 0x05, 0x33}, vrx::DEV_ERR_FRAME_CRC}),
    [](const auto& param_info) {
        // Googletest allows only letters, digits and underscores here, so "escape last" becomes
        // escape_last. Descriptions must still differ after this replacement.
        std::string name = param_info.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(DecodeFrame, EscapedCrcAndPayloadDecode) {
    vrx::DecodedFrame frame;
    ASSERT_EQ(Decode({0x00, 0x03, 0x1D, 0x00, 0xF0, 0x00}, frame), 1);
    EXPECT_EQ(frame.kind, 3);
    EXPECT_EQ(frame.command, 0x1D);
    ASSERT_EQ(frame.payload_length, 1);
    EXPECT_EQ(frame.payload[0], 0x00);
}

TEST(DecodeFrame, EverySingleBitFlipIsCaught) {
    const Bytes body = {0x00, 0x02, 0x01, 0x05, 0x32};
    for (std::size_t i = 0; i < body.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes flipped = body;
            // Five bytes of eight bits give 40 bodies, each one bit away from a valid one.
            flipped[i] ^= static_cast<std::uint8_t>(1 << bit);
            vrx::DecodedFrame frame;
            const int result = Decode(flipped, frame);
            // A flip that makes an escape byte is a format error instead.
            EXPECT_TRUE(result == vrx::DEV_ERR_FRAME_CRC || result == vrx::DEV_ERR_FRAME_FORMAT) << i << ":" << bit;
        }
}

TEST(DecodeFrame, ShortMessagesHaveNoPayload) {
    vrx::DecodedFrame frame;
    const std::uint8_t four[] = {0x00, 0x03, 0x08};
    // Three header bytes; the CRC, 0x44, makes the fourth and needs no escape.
    Bytes body(four, four + 3);
    body.push_back(vrx::ComputeCrc8(four, 3));
    ASSERT_EQ(Decode(body, frame), 1);
    EXPECT_EQ(frame.payload_length, 0);

    // Three bytes: the last is both command and CRC.
    const std::uint8_t three[] = {0x00, 0x02};
    ASSERT_EQ(Decode({0x00, 0x02, vrx::ComputeCrc8(three, 2)}, frame), 1);
    EXPECT_EQ(frame.payload_length, 0);
}

TEST(DecodeFrame, RoundTripsEveryByteValue) {
    Bytes message = {0x00, 0x03, 0x23};
    for (unsigned v = 0; v < 256; ++v) message.push_back(static_cast<std::uint8_t>(v));
    // The CRC has to be in the message before Encode escapes it. The payload holds 0xF0 to 0xF3
    // too, so the round trip also covers escaping.
    message.push_back(vrx::ComputeCrc8(message.data(), message.size()));
    const Bytes wire = Encode(message);
    vrx::DecodedFrame frame;
    ASSERT_EQ(Decode(Bytes(wire.begin() + 1, wire.end() - 1), frame), 1);
    ASSERT_EQ(frame.payload_length, 256);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(frame.payload[v], v);
}

}  // namespace
