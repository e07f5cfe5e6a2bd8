#include "port_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vrxsim {
namespace {

std::string ReadLink(const std::string& path) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string SystemError(const std::string& path) { return path + ": " + std::strerror(errno); }

// The holder writes its process id into the lock file for a refusal to name;
// without it the refusal is only less precise.
bool WriteHolder(int fd) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

std::string HolderOf(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    const std::string pid(text, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    const auto end = pid.find('\n');
    return end == std::string::npos || end == 0 ? std::string("another vrx4620-sim")
                                                : "vrx4620-sim process " + pid.substr(0, end);
}

bool IsStillAt(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// The descriptor of the locked lock file of `link`, or -1 with `error` set. A
// holder removes the file before its lock goes, so a file locked after it was
// gone from its name locks nothing: the name is opened again.
int LockFile(const std::string& link, const std::string& path, std::string& error) {
    while (true) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = SystemError(path);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? link + " is in use by " + HolderOf(fd) : SystemError(path);
            ::close(fd);
            return -1;
        }
        if (IsStillAt(fd, path)) {
            WriteHolder(fd);
            return fd;
        }
        ::close(fd);
    }
}

// Points `link` at `target`, replacing an old symbolic link there.
bool PointLink(const std::string& link, const std::string& target, std::string& error) {
    struct stat existing {};
    const bool exists = ::lstat(link.c_str(), &existing) == 0;
    if (exists && !S_ISLNK(existing.st_mode)) {
        error = link + " exists and is not a symbolic link";
        return false;
    }
    // An old link is replaced in one step: a new link beside it is renamed over it.
    const std::string created = exists ? link + ".new-" + std::to_string(::getpid()) : link;
    if (::symlink(target.c_str(), created.c_str()) != 0) {
        error = SystemError(link);
        return false;
    }
    if (exists && ::rename(created.c_str(), link.c_str()) != 0) {
        error = SystemError(link);
        ::unlink(created.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool PortLink::Create(const std::string& link, const std::string& target, std::string& error) {
    Remove();
    const std::string lock_path = link + ".lock";
    const int lock_fd = LockFile(link, lock_path, error);
    if (lock_fd < 0) return false;
    m_lock_path = lock_path;
    m_lock_fd = lock_fd;
    if (!PointLink(link, target, error)) {
        Remove();
        return false;
    }
    m_link = link;
    m_target = target;
    return true;
}

void PortLink::Remove() {
    if (!m_link.empty() && ReadLink(m_link) == m_target) ::unlink(m_link.c_str());
    if (m_lock_fd >= 0) {
        ::unlink(m_lock_path.c_str());
        ::close(m_lock_fd);
    }
    m_link.clear();
    m_target.clear();
    m_lock_path.clear();
    m_lock_fd = -1;
}

}  // namespace vrxsim
