#include "port_link.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vrxsim {
namespace {

std::string ReadLink(const std::string& path) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

bool PortLink::Create(const std::string& link, const std::string& target, std::string& error) {
    Remove();
    struct stat existing {};
    const bool exists = ::lstat(link.c_str(), &existing) == 0;
    if (exists && !S_ISLNK(existing.st_mode)) {
        error = link + " exists and is not a symbolic link";
        return false;
    }
    // An old link is replaced in one step: a new link beside it is renamed over it.
    const std::string created = exists ? link + ".new-" + std::to_string(::getpid()) : link;
    if (::symlink(target.c_str(), created.c_str()) != 0) {
        error = link + ": " + std::strerror(errno);
        return false;
    }
    if (exists && ::rename(created.c_str(), link.c_str()) != 0) {
        error = link + ": " + std::strerror(errno);
        ::unlink(created.c_str());
        return false;
    }
    m_link = link;
    m_target = target;
    return true;
}

void PortLink::Remove() {
    if (m_link.empty()) return;
    if (ReadLink(m_link) == m_target) ::unlink(m_link.c_str());
    m_link.clear();
    m_target.clear();
}

}  // namespace vrxsim
