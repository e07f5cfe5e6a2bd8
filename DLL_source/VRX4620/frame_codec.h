// Wire frames: F1, the byte-stuffed message (group, kind, command, payload,
// CRC-8), F2. Pure functions over caller-owned buffers; shared with the
// simulated board.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrx {

inline constexpr std::uint8_t FRAME_START = 0xF1;
inline constexpr std::uint8_t FRAME_END = 0xF2;
inline constexpr std::uint8_t FRAME_ESCAPE = 0xF0;

inline constexpr std::uint8_t GROUP_MAIN = 0x00;
inline constexpr std::uint8_t KIND_GET = 0x02;
inline constexpr std::uint8_t KIND_SET = 0x03;
inline constexpr std::uint8_t KIND_EVENT = 0x04;

inline constexpr int RECEIVE_BUFFER_SIZE = 1024;
inline constexpr int REQUEST_BUFFER_SIZE = 128;

// Internal receiver results; they never reach an export's caller.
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

std::uint8_t ComputeCrc8(const std::uint8_t* bytes, std::size_t length);

// Writes the frame for `length` message bytes; `destination` must hold
// 2 + 2 * length bytes. Returns the number of bytes written.
std::int32_t EncodeFrame(std::uint8_t* destination, const std::uint8_t* source, std::size_t length);

// Appends the CRC to the message of `length` bytes in `message` and encodes
// it into `frame`. `message` must hold length + 1 bytes, `frame` 2 * (length + 1) + 2.
std::int32_t EncodeMessage(std::uint8_t* frame, std::uint8_t* message, std::size_t length);

// Decodes the escaped body found between a start and an end byte (at most
// RECEIVE_BUFFER_SIZE bytes). Returns DEV_OK, DEV_ERR_FRAME_FORMAT or
// DEV_ERR_FRAME_CRC; `frame` is filled only on DEV_OK.
int DecodeFrame(const std::uint8_t* body, int body_length, DecodedFrame& frame,
                DecodeObserver* observer = nullptr);

}  // namespace vrx
