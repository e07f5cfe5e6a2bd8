// The receiver's wake on Linux: the programs' wake event beside the
// transport's descriptor in one poll().
#include "transport.h"

#include <cerrno>

#include <poll.h>

namespace vrx::platform {

PortWaiter::PortWaiter() = default;

PortWaiter::~PortWaiter() = default;

bool PortWaiter::Valid() const { return m_wake.Valid(); }

PortWaiter::Outcome PortWaiter::Wait(PortHandle port, PortHandle other) {
    pollfd fds[3] = {{m_wake.Fd(), POLLIN, 0},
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
    return m_wake.WaitFor(static_cast<int>(pause.count())) ? Outcome::Woken : Outcome::Failed;
}

void PortWaiter::Wake() { m_wake.Signal(); }

void PortWaiter::Clear() { m_wake.Drain(); }

}  // namespace vrx::platform
