#include "board_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vrxd {
namespace {

constexpr auto FIRST_PAUSE = std::chrono::milliseconds(100);
constexpr auto LONGEST_PAUSE = std::chrono::milliseconds(5000);
constexpr auto WRITE_TIMEOUT = std::chrono::milliseconds(1000);

const char* StepName(vrx::platform::PortStep step) {
    switch (step) {
        case vrx::platform::PortStep::Open: return "open";
        case vrx::platform::PortStep::GetSettings: return "read the line settings";
        case vrx::platform::PortStep::SetSettings: return "set the line settings";
        case vrx::platform::PortStep::GetTimeouts: return "read the time-outs";
        case vrx::platform::PortStep::SetTimeouts: return "set the time-outs";
        case vrx::platform::PortStep::Purge: return "purge";
    }
    return "open";
}

std::string Describe(const vrx::platform::PortError& error) {
    return std::string("cannot ") + StepName(error.step) + ": " + std::strerror(error.code);
}

}  // namespace

bool BoardPort::TryOpen(std::string& reason) {
    vrx::platform::PortError error;
    const bool opened = m_port.Open(m_path.c_str(), error) && m_port.Configure(error) && m_port.Purge(error);
    if (opened) {
        m_pause = std::chrono::milliseconds(0);
        return true;
    }
    reason = Describe(error);
    m_port.Close();
    m_pause = std::clamp(m_pause * 2, FIRST_PAUSE, LONGEST_PAUSE);
    m_next_attempt = Clock::now() + m_pause;
    return false;
}

void BoardPort::Close() {
    m_port.Close();
    m_next_attempt = Clock::now();
}

bool BoardPort::Write(const std::uint8_t* bytes, std::size_t count) {
    return m_port.Write(bytes, count, WRITE_TIMEOUT);
}

long BoardPort::Read(std::uint8_t* buffer, std::size_t capacity, int& error) {
    for (;;) {
        const ssize_t n = ::read(Fd(), buffer, capacity);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        // The end of the line, or an error such as EIO when the device went away.
        error = n < 0 ? errno : 0;
        return -1;
    }
}

}  // namespace vrxd
