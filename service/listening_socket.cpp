#include "listening_socket.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "service_log.h"

namespace vrxd {
namespace {

constexpr int BACKLOG = 64;
constexpr mode_t SOCKET_MODE = 0660;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SomeoneListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool listening = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return listening;
}

// A socket file left behind goes; a live service or any other file stays.
bool ClearPath(const std::string& path, const sockaddr_un& address) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return true;
    if (!S_ISSOCK(status.st_mode)) {
        LogLine("%s exists and is not a socket; not replacing it", path.c_str());
        return false;
    }
    if (SomeoneListens(address)) {
        LogLine("another service already listens on %s", path.c_str());
        return false;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool FindGroup(const char* name, gid_t& gid) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    group entry{};
    group* found = nullptr;
    while (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found) return false;
    gid = found->gr_gid;
    return true;
}

}  // namespace

ListeningSocket::~ListeningSocket() { Close(); }

bool ListeningSocket::Listen(const std::string& path) {
    sockaddr_un address{};
    if (!MakeAddress(path, address)) {
        LogLine("socket path %s is too long", path.c_str());
        return false;
    }
    if (!ClearPath(path, address)) return false;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Born with its final mode, so that nobody outside the group can connect
    // in the moment before chmod; no other thread runs yet.
    const mode_t old_mask = ::umask(0777 & ~SOCKET_MODE);
    const bool bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(old_mask);
    struct stat status{};
    if (!bound || ::stat(path.c_str(), &status) != 0 || ::listen(m_fd, BACKLOG) != 0) {
        LogLine("cannot listen on %s: %s", path.c_str(), std::strerror(errno));
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_path = path;
    m_inode = status.st_ino;
    HandToGroup();
    ::chmod(path.c_str(), SOCKET_MODE);
    LogLine("listening on %s", path.c_str());
    return true;
}

void ListeningSocket::HandToGroup() {
    gid_t gid = 0;
    if (!FindGroup(SOCKET_GROUP, gid)) {
        LogLine("group %s does not exist; %s keeps the service's own group", SOCKET_GROUP, m_path.c_str());
        return;
    }
    if (::chown(m_path.c_str(), static_cast<uid_t>(-1), gid) != 0)
        LogLine("cannot give %s to group %s: %s", m_path.c_str(), SOCKET_GROUP, std::strerror(errno));
}

void ListeningSocket::Close() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    struct stat status{};
    if (::lstat(m_path.c_str(), &status) == 0 && status.st_ino == m_inode) ::unlink(m_path.c_str());
}

}  // namespace vrxd
