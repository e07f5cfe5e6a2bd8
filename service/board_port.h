// The board's serial port on the service's side: opened exactly as the
// library opens it (exclusive, raw, 115200 8N1), and opened again after a
// failure with a pause that grows up to five seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_line.h"

namespace vrxd {

class BoardPort {
public:
    using Clock = std::chrono::steady_clock;

    explicit BoardPort(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    bool IsOpen() const { return m_port.Handle() != vrx::platform::NO_PORT; }
    int Fd() const { return static_cast<int>(m_port.Handle()); }

    // One attempt; on failure the next is due after the current pause, which
    // then doubles. `reason` says why it failed.
    bool TryOpen(std::string& reason);
    // Closes after a failure; the first attempt to reopen is due at once.
    void Close();
    Clock::time_point NextAttempt() const { return m_next_attempt; }

    // The whole frame, or false when the line refuses it.
    bool Write(const std::uint8_t* bytes, std::size_t count);
    // What the line holds: > 0 bytes read, 0 nothing yet, < 0 the port
    // failed, with `error` the errno (0 at the end of the line).
    long Read(std::uint8_t* buffer, std::size_t capacity, int& error);

private:
    std::string m_path;
    vrx::platform::SerialLine m_port;
    std::chrono::milliseconds m_pause{0};
    Clock::time_point m_next_attempt{};
};

}  // namespace vrxd
