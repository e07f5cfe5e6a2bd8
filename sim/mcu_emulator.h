// The MCU's side of the protocol: one request in, the answer it calls for
// out. A read answers exactly as many bytes as the host expects for its code;
// a write answers one status byte: 1 done, 0 a payload the host would never
// send, 2 refused (an accelerometer register that is not writable, a flash
// write that failed).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "board.h"

namespace vrxsim {

inline constexpr std::uint8_t STATUS_BAD_REQUEST = 0;
inline constexpr std::uint8_t STATUS_OK = 1;
inline constexpr std::uint8_t STATUS_REFUSED = 2;

// An unframed message: group, kind, command and payload (the CRC is added
// when it is framed).
struct Message {
    std::uint8_t group = 0;
    std::uint8_t kind = 0;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> payload;
};

class McuEmulator {
public:
    // Saves the board's settings to flash; false when that failed.
    using FlashWriter = std::function<bool(const Board&)>;

    McuEmulator(Board& board, FlashWriter flash);

    // Fills `answer` (reusing its storage); false when the MCU leaves the
    // request unanswered: another group, kind or a code it does not know.
    bool Answer(const Message& request, Message& answer);

private:
    bool AnswerRead(const Message& request, std::vector<std::uint8_t>& values);
    bool AnswerWrite(const Message& request, std::uint8_t& status);
    void ReadGsensor(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& values);
    std::uint8_t WriteGsensor(std::span<const std::uint8_t> request);

    Board& m_board;
    FlashWriter m_flash;
};

}  // namespace vrxsim
