#include "serial_port.h"
#include "service_socket.h"

#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vrx::platform {

namespace {
constexpr const char* DEFAULT_PORT = "/dev/ttyS4";

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void MakeRaw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
}

int Fd(PortHandle handle) { return static_cast<int>(handle); }

// The connection to the board service when the link's port is its socket. A
// process holds one link, so one record serves. When the service goes away
// the connection is parked: the receiver stops watching it, so as not to read
// an end of file over and over, until the next write connects again under
// the same descriptor number and tells the receiver through `reconnected`.
struct ServiceConnection {
    std::atomic<int> fd{-1};
    std::atomic<bool> parked{false};
    std::atomic<int> reconnected{-1};  // an eventfd
    std::mutex lock;  // held while fd changes what it refers to
    sockaddr_un address{};
};
ServiceConnection service;

bool IsServiceConnection(int fd) { return fd >= 0 && service.fd.load() == fd; }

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

// Called with service.lock held. The receiver's poll keeps watching the
// file it started with whatever the number comes to mean, so it is woken to
// start over on the new connection.
bool Reconnect(int fd) {
    const int fresh = ConnectToService(service.address);
    if (fresh < 0) return false;
    ::dup3(fresh, fd, O_CLOEXEC);
    ::close(fresh);
    service.parked.store(false);
    const std::uint64_t one = 1;
    (void)!::write(service.reconnected.load(), &one, sizeof one);
    return true;
}

// The next request after the service went away connects again.
bool EnsureServiceConnected(int fd) {
    const std::lock_guard lock(service.lock);
    return !service.parked.load() || Reconnect(fd);
}

// After a failed send: true when the service has gone and a new connection
// is in place for the frame to be sent again.
bool ReconnectAfterHangUp(int fd) {
    const std::lock_guard lock(service.lock);
    if (!HungUp(fd)) return false;
    service.parked.store(true);
    return Reconnect(fd);
}

// A socket is written with send(), which reports a peer that went away as
// EPIPE instead of raising SIGPIPE in the application.
enum class Line { Serial, Socket };

bool WriteAll(Line line, int fd, const std::uint8_t* bytes, std::size_t count,
              std::chrono::steady_clock::time_point deadline) {
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = line == Line::Socket ? ::send(fd, bytes + written, count - written, MSG_NOSIGNAL)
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

bool WriteToService(int fd, const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!EnsureServiceConnected(fd)) return false;
    if (WriteAll(Line::Socket, fd, bytes, count, deadline)) return true;
    // The service went away and may be back already: the whole frame again.
    return ReconnectAfterHangUp(fd) && WriteAll(Line::Socket, fd, bytes, count, deadline);
}

// After a read found the end of the connection or an error.
void ParkIfHungUp(int fd) {
    const std::lock_guard lock(service.lock);
    if (HungUp(fd)) service.parked.store(true);
}

bool OpenServiceSocket(const char* path, PortHandle& handle, PortError& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        error = {PortStep::Open, ENAMETOOLONG};
        return false;
    }
    std::strcpy(address.sun_path, path);
    const int reconnected = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int fd = reconnected < 0 ? -1 : ConnectToService(address);
    if (fd < 0) {
        error = {PortStep::Open, errno};
        if (reconnected >= 0) ::close(reconnected);
        return false;
    }
    const std::lock_guard lock(service.lock);
    service.address = address;
    service.parked.store(false);
    service.reconnected.store(reconnected);
    service.fd.store(fd);
    handle = fd;
    return true;
}

void CloseServiceSocket(int fd) {
    const std::lock_guard lock(service.lock);
    service.fd.store(-1);
    ::close(service.reconnected.exchange(-1));
    ::close(fd);
}

}  // namespace

struct SerialPort::SavedSettings {
    termios original{};
};

const char* SerialDevicePath() {
    const char* path = std::getenv("VRX4620_PORT");
    return (path && *path) ? path : DEFAULT_PORT;
}

bool IsSocket(const char* path) {
    struct stat status{};
    return ::stat(path, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Without VRX4620_PORT, the service's socket where a service listens, else
// the serial port itself.
const char* SerialPortPath() {
    const char* path = std::getenv("VRX4620_PORT");
    if (path && *path) return path;
    return IsSocket(DEFAULT_SERVICE_SOCKET) ? DEFAULT_SERVICE_SOCKET : DEFAULT_PORT;
}

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const char* path, PortError& error) {
    Close();
    if (IsSocket(path)) return OpenServiceSocket(path, m_handle, error);
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = {PortStep::Open, errno};
        return false;
    }
    // "No sharing": a second opener fails, root included (flock), and the
    // tty refuses further opens while we hold it (TIOCEXCL).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        error = {PortStep::Open, errno};
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

// The service's socket carries the frames as they are; it has no line.
bool SerialPort::Configure(PortError& error) {
    if (IsServiceConnection(Fd(m_handle))) return true;
    auto saved = std::make_unique<SavedSettings>();
    if (::tcgetattr(Fd(m_handle), &saved->original) != 0) {
        error = {PortStep::GetSettings, errno};
        return false;
    }
    termios raw = saved->original;
    MakeRaw(raw);
    if (::tcsetattr(Fd(m_handle), TCSANOW, &raw) != 0) {
        error = {PortStep::SetSettings, errno};
        return false;
    }
    m_saved = std::move(saved);
    // Pseudo-terminals have no modem lines; their refusal is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(Fd(m_handle), TIOCMBIC, &lines);
    return true;
}

bool SerialPort::Purge(PortError& error) {
    if (IsServiceConnection(Fd(m_handle))) return true;
    if (::tcflush(Fd(m_handle), TCIOFLUSH) != 0) {
        error = {PortStep::Purge, errno};
        return false;
    }
    return true;
}

void SerialPort::Close() {
    if (m_handle == NO_PORT) return;
    const int fd = Fd(m_handle);
    m_handle = NO_PORT;
    if (IsServiceConnection(fd)) {
        CloseServiceSocket(fd);
        return;
    }
    if (m_saved) ::tcsetattr(fd, TCSANOW, &m_saved->original);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    m_saved.reset();
}

bool WritePort(PortHandle port, const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) {
    const int fd = Fd(port);
    if (IsServiceConnection(fd)) return WriteToService(fd, bytes, count, timeout);
    return WriteAll(Line::Serial, fd, bytes, count, std::chrono::steady_clock::now() + timeout);
}

PortWaiter::PortWaiter() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortWaiter::~PortWaiter() {
    if (m_wake != NO_PORT) ::close(Fd(m_wake));
}

// On the service's socket it also watches for a new connection, and while
// the service is gone it watches only for that.
PortWaiter::Outcome PortWaiter::Wait(PortHandle port) {
    for (;;) {
        const bool service_link = IsServiceConnection(Fd(port));
        const int reconnected = service_link ? service.reconnected.load() : -1;
        const int line = service_link && service.parked.load() ? -1 : Fd(port);
        pollfd fds[3] = {{Fd(m_wake), POLLIN, 0}, {line, POLLIN, 0}, {reconnected, POLLIN, 0}};
        const int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome::Failed;
        if (fds[0].revents & POLLIN) return Outcome::Woken;
        if (fds[2].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(reconnected, &count, sizeof count);
            continue;
        }
        if (fds[1].revents & POLLIN) return Outcome::Readable;
        return Outcome::Failed;  // hang-up or error on the line
    }
}

PortWaiter::Outcome PortWaiter::Pause(std::chrono::milliseconds pause) {
    pollfd p{Fd(m_wake), POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(pause.count()));
    return (n > 0 && (p.revents & POLLIN)) ? Outcome::Woken : Outcome::Failed;
}

void PortWaiter::Wake() {
    const std::uint64_t one = 1;
    (void)!::write(Fd(m_wake), &one, sizeof one);
}

void PortWaiter::Clear() {
    std::uint64_t count = 0;
    (void)!::read(Fd(m_wake), &count, sizeof count);
}

std::size_t ReadPort(PortHandle port, std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(Fd(port), buffer, capacity);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        if (IsServiceConnection(Fd(port))) ParkIfHungUp(Fd(port));
        return 0;
    }
}

}  // namespace vrx::platform
