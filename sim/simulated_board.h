// The simulated VRX4620 board: an MCU emulator behind a pseudo-terminal.
// Used as the `vrx4620-sim` program and, in-process, as the test fixture.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol.h"

namespace vrxsim {

class Board;  // the board state model (board.h)

// How the MCU misbehaves when answering one (kind, code). Fields combine;
// a default-constructed Fault answers normally.
struct Fault {
    bool no_answer = false;                            // swallow the request
    std::chrono::milliseconds delay{0};                // answer late
    std::optional<std::vector<std::uint8_t>> payload;  // answer with this payload instead
    std::optional<std::uint8_t> status;                // KIND_SET: answer with this status byte
    int payload_length_delta = 0;                      // add (>0, zero bytes) or drop (<0) payload bytes
    std::optional<std::uint8_t> group;                 // answer with another group
    std::optional<std::uint8_t> kind;                  // answer with another kind
    std::optional<std::uint8_t> command;               // answer with another command code
    bool bad_crc = false;                              // flip the CRC
    std::vector<std::uint8_t> garbage_before;          // raw bytes written ahead of the frame
    bool byte_by_byte = false;                         // deliver the frame one byte per write
    int times = -1;                                    // answers it applies to; -1 until cleared
    int skip = 0;                                      // normal answers to give before it applies
};

// A request as the MCU received it.
struct ReceivedRequest {
    std::uint8_t group = 0;
    std::uint8_t kind = 0;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> frame;  // the bytes on the wire, F1 .. F2
    std::chrono::steady_clock::time_point received_at;  // when its last byte was read
};

struct Options {
    std::string state_file;  // settings saved by save-to-flash; empty: none
    bool drift = true;       // supply voltage drift, RTC ticking, sensor noise
    unsigned seed = 1;       // noise seed
};

class SimulatedBoard {
public:
    explicit SimulatedBoard(Options options = {});
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // Opens the pseudo-terminal and starts answering. False when no
    // pseudo-terminal can be had.
    bool Start();
    void Stop();

    // The device path to use as VRX4620_PORT.
    const std::string& PortPath() const;

    void InjectFault(std::uint8_t kind, std::uint8_t command, Fault fault);
    void ClearFaults();

    // Unsolicited traffic from the MCU.
    void SendEvent(std::uint8_t command, const std::vector<std::uint8_t>& payload);
    void SendRaw(const std::vector<std::uint8_t>& bytes);

    std::vector<ReceivedRequest> Requests() const;
    std::size_t RequestCount() const;
    void ClearRequests();
    // Waits until at least `count` requests have arrived.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Runs `action` on the board state under the simulator's lock.
    void WithBoard(const std::function<void(Board&)>& action);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrxsim
