#include "serial_port.h"
#include "service_socket.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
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

bool SerialPort::Configure(PortError& error) {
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
    if (::tcflush(Fd(m_handle), TCIOFLUSH) != 0) {
        error = {PortStep::Purge, errno};
        return false;
    }
    return true;
}

void SerialPort::Close() {
    if (m_handle == NO_PORT) return;
    const int fd = Fd(m_handle);
    if (m_saved) ::tcsetattr(fd, TCSANOW, &m_saved->original);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    m_handle = NO_PORT;
    m_saved.reset();
}

bool WritePort(PortHandle port, const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) {
    const int fd = Fd(port);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd, bytes + written, count - written);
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

PortWaiter::PortWaiter() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortWaiter::~PortWaiter() {
    if (m_wake != NO_PORT) ::close(Fd(m_wake));
}

PortWaiter::Outcome PortWaiter::Wait(PortHandle port) {
    pollfd fds[2] = {{Fd(m_wake), POLLIN, 0}, {Fd(port), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome::Failed;
        if (fds[0].revents & POLLIN) return Outcome::Woken;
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
        return 0;
    }
}

}  // namespace vrx::platform
