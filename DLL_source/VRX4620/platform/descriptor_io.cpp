#include "descriptor_io.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vrx::platform {
namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool WriteAllBefore(WriteCall call, int fd, const std::uint8_t* bytes, std::size_t count,
                    std::chrono::steady_clock::time_point deadline) {
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = call == WriteCall::Send ? ::send(fd, bytes + written, count - written, MSG_NOSIGNAL)
                                                  : ::write(fd, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{fd, POLLOUT, 0};
        const int left = RemainingMs(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0 || (p.revents & (POLLERR | POLLNVAL))) return false;
    }
    return true;
}

}  // namespace vrx::platform
