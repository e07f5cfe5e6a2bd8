#include "wake_event.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vrx::runtime {

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (m_fd >= 0) ::close(m_fd);
}

void WakeEvent::Signal() const noexcept {
    const int saved_errno = errno;
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses, and that one is readable already.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    errno = saved_errno;
}

void WakeEvent::Drain() const noexcept {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(m_fd, &count, sizeof count);
}

bool WakeEvent::WaitFor(int timeout_ms) const {
    pollfd slot{m_fd, POLLIN, 0};
    return ::poll(&slot, 1, timeout_ms) > 0 && (slot.revents & POLLIN);
}

}  // namespace vrx::runtime
