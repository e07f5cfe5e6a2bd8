#include "port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <variant>

#include "library_environment.h"
#include "service_client.h"

namespace vrxctl {
namespace {

namespace fs = std::filesystem;

std::string SystemText(int error) { return std::strerror(error); }

std::string FileKind(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return "a directory";
    if (S_ISREG(status.st_mode)) return "a regular file";
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    if (S_ISBLK(status.st_mode)) return "a block device";
    return "a character device that is not a terminal";
}

PortDiagnosis NoSuchDevice(const std::string& path) {
    return {Failure::NoSuchDevice,
            "no such device: " + path + " does not exist; name the board's serial port with --port or VRX4620_PORT",
            {{"port", path}}};
}

PortDiagnosis NotSerial(const std::string& path, const std::string& kind) {
    return {Failure::NotSerialDevice,
            path + " is not a serial device (it is " + kind + "); name the board's serial port with --port",
            {{"port", path}}};
}

PortDiagnosis PermissionDenied(const std::string& path, const struct stat& status) {
    const std::string group = GroupName(status.st_gid);
    return {Failure::PermissionDenied,
            "permission denied on " + path + "; its group is '" + group + "': add your user to it (sudo usermod -aG " +
                group + " $USER) and log in again; serial ports usually belong to the 'dialout' group",
            {{"port", path}, {"group", group}}};
}

PortDiagnosis PathNotSearchable(const std::string& path) {
    return {Failure::PermissionDenied,
            "permission denied on " + path + ": a directory on its path cannot be searched", {{"port", path}}};
}

// The board service's --socket, from its command line, else its default.
std::string ServiceSocketOf(const std::string& pid) {
    std::ifstream command_line("/proc/" + pid + "/cmdline");
    std::string argument;
    while (std::getline(command_line, argument, '\0')) {
        if (argument == "--socket" && std::getline(command_line, argument, '\0')) return argument;
        if (argument.starts_with("--socket=")) return argument.substr(argument.find('=') + 1);
    }
    return DEFAULT_SERVICE_SOCKET;
}

// The service keeps the port for as long as it runs, so waiting is no use:
// its socket is the way to the board.
PortDiagnosis HeldByService(const std::string& path, const PortHolder& holder) {
    const std::string socket = ServiceSocketOf(holder.pid);
    return {Failure::PortInUse,
            path + " is in use by the board service " + std::string(SERVICE_NAME) + " (process " + holder.pid +
                "); reach the board through its socket: --port " + socket +
                (socket == DEFAULT_SERVICE_SOCKET ? ", or leave VRX4620_PORT unset" : ""),
            {{"port", path}, {"holder", holder.Text()}, {"service_socket", socket}}};
}

PortDiagnosis InUse(const std::string& path) {
    const PortHolder holder = FindPortHolder(path);
    if (holder.name == SERVICE_NAME) return HeldByService(path, holder);
    Json details{{"port", path}};
    std::string message = path + " is in use by another program";
    if (!holder.pid.empty()) {
        message = path + " is in use by process " + holder.Text();
        details["holder"] = holder.Text();
    }
    return {Failure::PortInUse, message + "; end it, or wait for the port with --wait SECONDS", details};
}

PortDiagnosis OtherError(const std::string& path, int error) {
    return {Failure::PortError, "cannot open the board's serial port " + path + ": " + SystemText(error),
            {{"port", path}, {"errno", error}}};
}

// A socket is the board service's: the library connects to it as it would
// open the port, and the reasons for a refusal are the service's.
PortDiagnosis DiagnoseServiceSocket(const std::string& path) {
    const auto answer = AskService(ControlSocketFor(path), "status");
    if (const auto* failure = std::get_if<ServiceFailure>(&answer)) {
        Json details{{"port", path}};
        details.update(failure->details);
        return {failure->failure, failure->message, details};
    }
    return {Failure::PortError,
            "the board service runs, but its socket " + path + " refused the connection; its log tells why "
            "(journalctl -u vrx4620d)",
            {{"port", path}}};
}

// The library opens the port exclusively (TIOCEXCL and flock); a holder shows
// as EBUSY on open, or as the lock that cannot be taken.
PortDiagnosis TryOpen(const std::string& path, const struct stat& status) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) return PermissionDenied(path, status);
        if (errno == EBUSY) return InUse(path);
        if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return NoSuchDevice(path);
        return OtherError(path, errno);
    }
    termios settings{};
    const bool terminal = ::tcgetattr(fd, &settings) == 0;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (!terminal) return NotSerial(path, FileKind(status));
    if (locked) return InUse(path);
    return OtherError(path, EIO);
}

std::string ProcessName(const fs::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool HasOpen(const fs::path& process, const fs::path& device) {
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator(process / "fd", error)) {
        std::error_code link_error;
        if (fs::read_symlink(fd.path(), link_error) == device) return true;
    }
    return false;
}

// The process that holds the flock the library takes on the port, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF", device numbers
// in hex); empty when there is none.
std::string LockHolder(const struct stat& status) {
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, type, advisory, mode, pid, where;
        fields >> id >> type >> advisory >> mode >> pid >> where;
        if (type == "FLOCK" && where == device) return pid;
    }
    return {};
}

// A program other than the library may hold the port without a lock: then
// the first other process with it open is named. The simulated board keeps
// its own side open too, so the lock holder comes first.
std::string OpenerOf(const fs::path& device) {
    std::error_code error;
    const std::string self = std::to_string(::getpid());
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        if (HasOpen(process.path(), device)) return pid;
    }
    return {};
}

}  // namespace

std::string GroupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

PortHolder FindPortHolder(const std::string& path) {
    std::error_code error;
    const fs::path device = fs::canonical(path, error);
    struct stat status {};
    if (error || ::stat(device.c_str(), &status) != 0) return {};
    std::string pid = LockHolder(status);
    if (pid.empty()) pid = OpenerOf(device);
    if (pid.empty()) return {};
    return {pid, ProcessName(fs::path("/proc") / pid)};
}

PortDiagnosis DiagnosePort(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return NoSuchDevice(path);
        if (errno == EACCES) return PathNotSearchable(path);
        return OtherError(path, errno);
    }
    if (S_ISSOCK(status.st_mode)) return DiagnoseServiceSocket(path);
    if (!S_ISCHR(status.st_mode)) return NotSerial(path, FileKind(status));
    return TryOpen(path, status);
}

}  // namespace vrxctl
