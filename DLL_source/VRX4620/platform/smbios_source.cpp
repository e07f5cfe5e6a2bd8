#include "smbios_source.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrx::platform {
namespace {

constexpr const char* DMI_TABLE = "/sys/firmware/dmi/tables/DMI";
constexpr const char* BIOS_VERSION_ATTRIBUTE = "/sys/class/dmi/id/bios_version";

const char* TablePath() {
    const char* path = std::getenv("VRX4620_SMBIOS_PATH");
    return (path && *path) ? path : DMI_TABLE;
}

// Only a regular file is read: a FIFO would block until a writer came, and a
// device would never end. O_NONBLOCK keeps the open itself from waiting.
int OpenRegularFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `capacity` bytes; -1 on failure.
long ReadUpTo(const char* path, std::uint8_t* destination, std::size_t capacity) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return -1;
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t n = ::read(fd, destination + total, capacity - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return static_cast<long>(total);
}

}  // namespace

bool SmbiosTableOverridden() {
    const char* path = std::getenv("VRX4620_SMBIOS_PATH");
    return path && *path;
}

TableRead ReadSmbiosTable(std::uint8_t* destination, std::size_t capacity, std::size_t& length) {
    length = 0;
    // The buffer holds tables of up to capacity - 1 bytes; one that fills it
    // is too large.
    const long n = ReadUpTo(TablePath(), destination, capacity);
    if (n < 0) return TableRead::Unreadable;
    if (static_cast<std::size_t>(n) == capacity) return TableRead::TooLarge;
    length = static_cast<std::size_t>(n);
    return TableRead::Ok;
}

bool ReadBiosVersionAttribute(char* destination, std::size_t capacity) {
    if (capacity == 0) return false;
    const long n = ReadUpTo(BIOS_VERSION_ATTRIBUTE, reinterpret_cast<std::uint8_t*>(destination), capacity - 1);
    if (n < 0) return false;
    std::size_t length = static_cast<std::size_t>(n);
    while (length > 0 && (destination[length - 1] == '\n' || destination[length - 1] == '\0')) --length;
    destination[length] = '\0';
    return true;
}

}  // namespace vrx::platform
