// The host's end of the simulated board's line, as the tests drive it: the
// pseudo-terminal slave in raw mode, frames built and read with the codec.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrxsim::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct Answer {
    std::uint8_t group = 0;
    std::uint8_t kind = 0;
    std::uint8_t command = 0;
    Bytes payload;
};

// The frame of a message: group, kind, command, payload, CRC.
Bytes MessageFrame(std::uint8_t group, std::uint8_t kind, std::uint8_t command, const Bytes& payload);
// The frame of a request: group 0.
Bytes RequestFrame(std::uint8_t kind, std::uint8_t command, const Bytes& payload);

class HostPort {
public:
    explicit HostPort(const std::string& path);
    ~HostPort();
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    void SetEcho(bool on);
    void Write(std::span<const std::uint8_t> bytes);
    void Send(std::uint8_t kind, std::uint8_t command, const Bytes& payload = {});

    // Every byte up to and including the next end byte; empty after `timeout`.
    Bytes ReadThroughEnd(std::chrono::milliseconds timeout = 10s);
    // The next frame that decodes.
    std::optional<Answer> Receive(std::chrono::milliseconds timeout = 10s);
    // Sends a request and returns the payload of its answer.
    std::optional<Bytes> Exchange(std::uint8_t kind, std::uint8_t command, const Bytes& payload = {});

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    Bytes m_buffer;
};

}  // namespace vrxsim::test
