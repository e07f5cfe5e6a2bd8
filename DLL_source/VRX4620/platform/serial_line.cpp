// The serial line on Linux: the tty opened exclusively and raw.
#include "serial_line.h"

#include "descriptor_io.h"
#include "service_socket.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vrx::platform {
namespace {

constexpr const char* DEFAULT_PORT = "/dev/ttyS4";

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

struct SerialLine::SavedSettings {
    termios original{};
};

const char* SerialDevicePath() {
    const char* path = std::getenv("VRX4620_PORT");
    return (path && *path) ? path : DEFAULT_PORT;
}

SerialLine::SerialLine() = default;
SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const char* path, PortError& error) {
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

bool SerialLine::Configure(PortError& error) {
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

bool SerialLine::Purge(PortError& error) {
    if (::tcflush(Fd(m_handle), TCIOFLUSH) != 0) {
        error = {PortStep::Purge, errno};
        return false;
    }
    return true;
}

void SerialLine::Close() {
    if (m_handle == NO_PORT) return;
    const int fd = Fd(m_handle);
    m_handle = NO_PORT;
    if (m_saved) ::tcsetattr(fd, TCSANOW, &m_saved->original);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    m_saved.reset();
}

bool SerialLine::Write(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) {
    return WriteAllBefore(WriteCall::Write, Fd(m_handle), bytes, count, std::chrono::steady_clock::now() + timeout);
}

PortWaiter::Outcome SerialLine::WaitForInput(PortWaiter& waiter) { return waiter.Wait(m_handle); }

std::size_t SerialLine::Read(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(Fd(m_handle), buffer, capacity);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

}  // namespace vrx::platform
