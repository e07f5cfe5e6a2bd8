// Wire frames: F1, the byte-stuffed message (group, kind, command, payload,
// CRC-8), F2. Pure functions over caller-owned buffers; shared with the
// simulated board.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.h"

namespace vrx {

// Internal receiver results; they never reach an export's caller.
inline constexpr int FRAME_OK = 1;  // the library's DEV_OK
inline constexpr int DEV_ERR_FRAME_FORMAT = -7;
inline constexpr int DEV_ERR_FRAME_CRC = -8;
inline constexpr int DEV_ERR_RECEIVE_OVERFLOW = -9;

struct DecodedFrame {
    std::uint8_t group = 0;
    std::uint8_t kind = 0;
    std::uint8_t command = 0;
    std::uint8_t payload[RECEIVE_BUFFER_SIZE] = {};
    std::int32_t payload_length = 0;
};

// Receives what DecodeFrame reports on its way: the CRC comparison and the
// decoded message. The library's trace implements it; the simulator passes none.
class DecodeObserver {
public:
    virtual void OnCrcCompared(std::uint8_t computed, std::uint8_t received) = 0;
    virtual void OnDecoded(const std::uint8_t* message, int length) = 0;

protected:
    ~DecodeObserver() = default;
};

struct MessageHeader {
    std::uint8_t group = GROUP_MAIN;
    std::uint8_t kind = 0;
    std::uint8_t command = 0;
};

// The CRC-8 of `length` bytes, continuing from `crc` (the CRC of the bytes
// before them).
std::uint8_t ComputeCrc8(const std::uint8_t* bytes, std::size_t length, std::uint8_t crc = 0);
std::uint8_t MessageCrc(const MessageHeader& header, const std::uint8_t* payload, std::size_t length);

// The most bytes the frame of a message with `payload_length` payload bytes
// takes: every message byte escaped, and the start and end bytes.
constexpr std::size_t FrameCapacity(std::size_t payload_length) {
    return 2 * (HEADER_LENGTH + payload_length + 1) + 2;
}

// Writes the frame of header, payload and the message's CRC; `frame` must
// hold FrameCapacity(length) bytes. Returns the number of bytes written.
std::int32_t BuildFrame(std::uint8_t* frame, const MessageHeader& header, const std::uint8_t* payload,
                        std::size_t length);
// The same with the CRC given, which the simulated board bends on purpose.
std::int32_t BuildFrame(std::uint8_t* frame, const MessageHeader& header, const std::uint8_t* payload,
                        std::size_t length, std::uint8_t crc);

// Writes the frame of `length` message bytes that already end in their CRC;
// `destination` must hold 2 + 2 * length bytes. Returns the bytes written.
std::int32_t EncodeFrame(std::uint8_t* destination, const std::uint8_t* source, std::size_t length);

// Decodes the escaped body found between a start and an end byte (at most
// RECEIVE_BUFFER_SIZE bytes). Returns FRAME_OK, DEV_ERR_FRAME_FORMAT or
// DEV_ERR_FRAME_CRC; `frame` is filled only on FRAME_OK.
int DecodeFrame(const std::uint8_t* body, int body_length, DecodedFrame& frame,
                DecodeObserver* observer = nullptr);

}  // namespace vrx
