/*
 * Opens a pseudo-terminal pair, keeps both descriptors and offers single non-blocking transfers on
 * a descriptor. Open runs its setup steps as a chain that stops at the first failure, and Close
 * brings the endpoint back to its unopened state, so both can be called repeatedly. The transfer
 * functions hold no state and leave waiting to the caller's poll loop.
 */
#include "pty_endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vrxsim {
namespace {

constexpr std::size_t PATH_CAPACITY = 128;

std::string Failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~HUPCL;
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Resets the descriptor to -1, so a second Close cannot close a number the system has since given
// to another file.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

PtyEndpoint::~PtyEndpoint() { Close(); }

bool PtyEndpoint::Open(std::string& error) {
    Close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        error = Failure("posix_openpt");
        return false;
    }
    char path[PATH_CAPACITY] = {};
    const char* step = nullptr;
    if (grantpt(m_master) != 0) {
        step = "grantpt";
    } else if (unlockpt(m_master) != 0) {
        step = "unlockpt";
    } else if (ptsname_r(m_master, path, sizeof path) != 0) {
        step = "ptsname";
    } else if ((m_slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        step = "open slave";
    } else if (!MakeRaw(m_slave)) {
        step = "raw mode";
    } else if (!MakeNonBlocking(m_master)) {
        step = "non-blocking master";
    }
    if (step != nullptr) {
        // errno is turned into text before Close, whose own calls may overwrite it.
        error = Failure(step);
        Close();
        return false;
    }
    m_slave_path = path;
    return true;
}

void PtyEndpoint::Close() {
    CloseIfOpen(m_slave);
    CloseIfOpen(m_master);
    m_slave_path.clear();
}

// Terminal settings belong to the terminal, not to one descriptor, so a change made through
// m_slave also applies to the host's open port. When both echo bits are already off, nothing is
// written.
void PtyEndpoint::SuppressEcho() {
    termios settings{};
    if (m_slave < 0 || tcgetattr(m_slave, &settings) != 0 || (settings.c_lflag & (ECHO | ECHONL)) == 0) return;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    tcsetattr(m_slave, TCSANOW, &settings);
}

long ReadSome(int fd, std::uint8_t* bytes, std::size_t count) {
    const ssize_t n = ::read(fd, bytes, count);
    if (n >= 0) return n;
    // An interrupted call also counts as 0, so the caller simply tries again later.
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

long WriteSome(int fd, const std::uint8_t* bytes, std::size_t count) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n >= 0) return n;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

}  // namespace vrxsim
