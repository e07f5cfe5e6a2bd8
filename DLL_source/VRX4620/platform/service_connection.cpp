// The board service's socket on Linux.
#include "service_connection.h"

#include "descriptor_io.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vrx::platform {
namespace {

// A non-blocking connection to the service's socket, or -1 with errno set.
// Unix sockets connect at once or not at all.
int ConnectToService(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool HungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
}

}  // namespace

ServiceConnection::~ServiceConnection() { Close(); }

bool ServiceConnection::Open(const char* path, PortError& error) {
    Close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        error = {PortStep::Open, ENAMETOOLONG};
        return false;
    }
    std::strcpy(address.sun_path, path);
    const int fd = m_reconnected.Valid() ? ConnectToService(address) : -1;
    if (fd < 0) {
        error = {PortStep::Open, m_reconnected.Valid() ? errno : EMFILE};
        return false;
    }
    const std::lock_guard lock(m_lock);
    m_address = address;
    m_parked.store(false);
    m_fd.store(fd);
    return true;
}

void ServiceConnection::Close() {
    const std::lock_guard lock(m_lock);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// Called with m_lock held. The receiver's poll keeps watching the file it
// started with whatever the number comes to mean, so it is woken to start
// over on the new connection.
bool ServiceConnection::Reconnect(int fd) {
    const int fresh = ConnectToService(m_address);
    if (fresh < 0) return false;
    ::dup3(fresh, fd, O_CLOEXEC);
    ::close(fresh);
    m_parked.store(false);
    m_reconnected.Signal();
    return true;
}

// The next request after the service went away connects again.
bool ServiceConnection::EnsureConnected(int fd) {
    const std::lock_guard lock(m_lock);
    return !m_parked.load() || Reconnect(fd);
}

// After a failed send: true when the service has gone and a new connection
// is in place for the frame to be sent again.
bool ServiceConnection::ReconnectAfterHangUp(int fd) {
    const std::lock_guard lock(m_lock);
    if (!HungUp(fd)) return false;
    m_parked.store(true);
    return Reconnect(fd);
}

// After a read found the end of the connection or an error.
void ServiceConnection::ParkIfHungUp(int fd) {
    const std::lock_guard lock(m_lock);
    if (HungUp(fd)) m_parked.store(true);
}

bool ServiceConnection::Write(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) {
    const int fd = m_fd.load();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!EnsureConnected(fd)) return false;
    if (WriteAllBefore(WriteCall::Send, fd, bytes, count, deadline)) return true;
    // The service went away and may be back already: the whole frame again.
    return ReconnectAfterHangUp(fd) && WriteAllBefore(WriteCall::Send, fd, bytes, count, deadline);
}

PortWaiter::Outcome ServiceConnection::WaitForInput(PortWaiter& waiter) {
    for (;;) {
        const PortHandle line = m_parked.load() ? NO_PORT : m_fd.load();
        const PortWaiter::Outcome outcome = waiter.Wait(line, m_reconnected.Fd());
        if (outcome != PortWaiter::Outcome::Other) return outcome;
        m_reconnected.Drain();
    }
}

std::size_t ServiceConnection::Read(std::uint8_t* buffer, std::size_t capacity) {
    const int fd = m_fd.load();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, capacity);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        ParkIfHungUp(fd);
        return 0;
    }
}

}  // namespace vrx::platform
