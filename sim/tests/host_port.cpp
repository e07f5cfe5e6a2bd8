#include "host_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "frame_cutter.h"

namespace vrxsim::test {

Bytes MessageFrame(std::uint8_t group, std::uint8_t kind, std::uint8_t command, const Bytes& payload) {
    Bytes frame(vrx::FrameCapacity(payload.size()));
    frame.resize(static_cast<std::size_t>(
        vrx::BuildFrame(frame.data(), {group, kind, command}, payload.data(), payload.size())));
    return frame;
}

Bytes RequestFrame(std::uint8_t kind, std::uint8_t command, const Bytes& payload) {
    return MessageFrame(vrx::GROUP_MAIN, kind, command, payload);
}

HostPort::HostPort(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
    termios settings{};
    if (m_fd < 0 || tcgetattr(m_fd, &settings) != 0) return;
    cfmakeraw(&settings);
    tcsetattr(m_fd, TCSANOW, &settings);
}

HostPort::~HostPort() {
    if (m_fd >= 0) ::close(m_fd);
}

void HostPort::SetEcho(bool on) {
    termios settings{};
    ASSERT_EQ(tcgetattr(m_fd, &settings), 0);
    // Without ECHOCTL the echo is byte for byte.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
    if (on) settings.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(m_fd, TCSANOW, &settings), 0);
}

void HostPort::Write(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

void HostPort::Send(std::uint8_t kind, std::uint8_t command, const Bytes& payload) {
    Write(RequestFrame(kind, command, payload));
}

bool HostPort::Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{m_fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
    std::uint8_t chunk[1024];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n > 0) m_buffer.insert(m_buffer.end(), chunk, chunk + n);
    return true;
}

Bytes HostPort::ReadThroughEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto end = m_buffer.end();
    while ((end = std::find(m_buffer.begin(), m_buffer.end(), vrx::FRAME_END)) == m_buffer.end()) {
        if (!Fill(deadline)) return {};
    }
    Bytes bytes(m_buffer.begin(), end + 1);
    m_buffer.erase(m_buffer.begin(), end + 1);
    return bytes;
}

std::optional<Answer> HostPort::Receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    vrx::FrameCutter cutter;
    vrx::DecodedFrame frame;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const Bytes bytes = ReadThroughEnd(std::max(left, 0ms));
        if (bytes.empty()) return std::nullopt;
        for (std::uint8_t b : bytes) {
            if (cutter.Feed(b, frame) != vrx::FRAME_OK) continue;
            return Answer{frame.group, frame.kind, frame.command,
                          Bytes(frame.payload, frame.payload + frame.payload_length)};
        }
    }
}

std::optional<Bytes> HostPort::Exchange(std::uint8_t kind, std::uint8_t command, const Bytes& payload) {
    Send(kind, command, payload);
    auto answer = Receive();
    if (!answer) return std::nullopt;
    return answer->payload;
}

}  // namespace vrxsim::test
