// The receiver's wake on Linux: an eventfd beside the transport's descriptor
// in one poll().
#include "transport.h"

#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vrx::platform {

PortWaiter::PortWaiter() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortWaiter::~PortWaiter() {
    if (m_wake != NO_PORT) ::close(static_cast<int>(m_wake));
}

PortWaiter::Outcome PortWaiter::Wait(PortHandle port, PortHandle other) {
    pollfd fds[3] = {{static_cast<int>(m_wake), POLLIN, 0},
                     {static_cast<int>(port), POLLIN, 0},
                     {static_cast<int>(other), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome::Failed;
        if (fds[0].revents & POLLIN) return Outcome::Woken;
        if (fds[2].revents & POLLIN) return Outcome::Other;
        if (fds[1].revents & POLLIN) return Outcome::Readable;
        return Outcome::Failed;  // hang-up or error on the port
    }
}

PortWaiter::Outcome PortWaiter::Pause(std::chrono::milliseconds pause) {
    pollfd p{static_cast<int>(m_wake), POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(pause.count()));
    return (n > 0 && (p.revents & POLLIN)) ? Outcome::Woken : Outcome::Failed;
}

void PortWaiter::Wake() {
    const std::uint64_t one = 1;
    (void)!::write(static_cast<int>(m_wake), &one, sizeof one);
}

void PortWaiter::Clear() {
    std::uint64_t count = 0;
    (void)!::read(static_cast<int>(m_wake), &count, sizeof count);
}

}  // namespace vrx::platform
