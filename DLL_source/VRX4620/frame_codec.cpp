#include "frame_codec.h"

#include <array>
#include <cstring>

namespace vrx {
namespace {

constexpr std::uint8_t CRC_POLYNOMIAL = 0x5A;

// T[i]: the register after nibble i, placed in the high half, went through
// four steps of the polynomial.
constexpr std::array<std::uint8_t, 16> MakeNibbleTable() {
    std::array<std::uint8_t, 16> table{};
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        unsigned r = nibble << 4;
        for (int step = 0; step < 4; ++step) {
            r = (r & 0x80) ? ((r << 1) ^ CRC_POLYNOMIAL) : (r << 1);
            r &= 0xFF;
        }
        table[nibble] = static_cast<std::uint8_t>(r);
    }
    return table;
}

constexpr auto CRC_TABLE = MakeNibbleTable();
static_assert(CRC_TABLE[1] == 0x5A && CRC_TABLE[15] == 0xB8);

constexpr bool NeedsEscape(std::uint8_t b) { return b >= 0xF0 && b <= 0xF3; }

// Copies `length` bytes, escaping the reserved ones; returns the end.
std::uint8_t* Stuff(std::uint8_t* out, const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        if (NeedsEscape(b)) {
            *out++ = FRAME_ESCAPE;
            *out++ = static_cast<std::uint8_t>(b - FRAME_ESCAPE);
        } else {
            *out++ = b;
        }
    }
    return out;
}

std::uint8_t ShiftNibble(std::uint8_t r, unsigned nibble) {
    const unsigned t = r >> 4;
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(r << 4) ^ CRC_TABLE[(t ^ nibble) & 0x0F]);
}

}  // namespace

std::uint8_t ComputeCrc8(const std::uint8_t* bytes, std::size_t length, std::uint8_t crc) {
    std::uint8_t r = crc;
    for (std::size_t i = 0; i < length; ++i) {
        r = ShiftNibble(r, bytes[i] >> 4);
        r = ShiftNibble(r, bytes[i] & 0x0F);
    }
    return r;
}

std::uint8_t MessageCrc(const MessageHeader& header, const std::uint8_t* payload, std::size_t length) {
    const std::uint8_t head[HEADER_LENGTH] = {header.group, header.kind, header.command};
    return ComputeCrc8(payload, length, ComputeCrc8(head, HEADER_LENGTH));
}

std::int32_t BuildFrame(std::uint8_t* frame, const MessageHeader& header, const std::uint8_t* payload,
                        std::size_t length) {
    return BuildFrame(frame, header, payload, length, MessageCrc(header, payload, length));
}

std::int32_t BuildFrame(std::uint8_t* frame, const MessageHeader& header, const std::uint8_t* payload,
                        std::size_t length, std::uint8_t crc) {
    const std::uint8_t head[HEADER_LENGTH] = {header.group, header.kind, header.command};
    std::uint8_t* out = frame;
    *out++ = FRAME_START;
    out = Stuff(out, head, HEADER_LENGTH);
    out = Stuff(out, payload, length);
    out = Stuff(out, &crc, 1);
    *out++ = FRAME_END;
    return static_cast<std::int32_t>(out - frame);
}

std::int32_t EncodeFrame(std::uint8_t* destination, const std::uint8_t* source, std::size_t length) {
    std::uint8_t* out = destination;
    *out++ = FRAME_START;
    out = Stuff(out, source, length);
    *out++ = FRAME_END;
    return static_cast<std::int32_t>(out - destination);
}

int DecodeFrame(const std::uint8_t* body, int body_length, DecodedFrame& frame, DecodeObserver* observer) {
    if (body_length < 0 || body_length > RECEIVE_BUFFER_SIZE) return DEV_ERR_FRAME_FORMAT;

    std::uint8_t message[RECEIVE_BUFFER_SIZE];
    int n = 0;
    for (int i = 0; i < body_length; ++i) {
        std::uint8_t b = body[i];
        if (b == FRAME_ESCAPE) {
            if (i + 1 >= body_length || body[i + 1] > 0x03) return DEV_ERR_FRAME_FORMAT;
            b = static_cast<std::uint8_t>(FRAME_ESCAPE + body[++i]);
        }
        message[n++] = b;
    }

    if (n >= 2) {
        const std::uint8_t computed = ComputeCrc8(message, static_cast<std::size_t>(n - 1));
        const std::uint8_t received = message[n - 1];
        if (observer) observer->OnCrcCompared(computed, received);
        if (computed != received) return DEV_ERR_FRAME_CRC;
    }
    if (n < 3) return DEV_ERR_FRAME_FORMAT;

    frame.group = message[0];
    frame.kind = message[1];
    frame.command = message[2];
    frame.payload_length = n >= 4 ? n - 4 : 0;
    std::memcpy(frame.payload, message + 3, static_cast<std::size_t>(frame.payload_length));
    if (observer) observer->OnDecoded(message, n);
    return FRAME_OK;
}

}  // namespace vrx
