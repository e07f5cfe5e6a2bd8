#include "wake_event.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vrxsim {

WakeEvent::WakeEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (m_fd >= 0) ::close(m_fd);
}

void WakeEvent::Signal() {
    const std::uint64_t one = 1;
    // A full counter still wakes the reader, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
}

void WakeEvent::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(m_fd, &count, sizeof count);
}

}  // namespace vrxsim
