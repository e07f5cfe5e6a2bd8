#include "service_client.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vrxctl {
namespace {

// The service answers at once from its own memory; this only guards against
// a stopped one.
constexpr auto ANSWER_LIMIT = std::chrono::seconds(3);
constexpr std::size_t MAX_ANSWER = 1 << 20;

class Socket {
public:
    Socket() : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

std::string GroupOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "vrx4620";
    const struct group* entry = ::getgrgid(status.st_gid);
    return entry != nullptr ? entry->gr_name : std::to_string(status.st_gid);
}

ServiceFailure CannotConnect(const std::string& path, int error) {
    if (error == EACCES || error == EPERM) {
        const std::string group = GroupOf(path);
        return {Failure::PermissionDenied,
                "permission denied on the board service's socket " + path + "; its group is '" + group +
                    "': add your user to it (sudo usermod -aG " + group + " $USER) and log in again",
                {{"socket", path}, {"group", group}}};
    }
    return {Failure::ServiceNotRunning,
            "the board service vrx4620d is not running: nothing listens on " + path + " (" + std::strerror(error) +
                "); systemctl status vrx4620d tells why",
            {{"socket", path}, {"errno", error}}};
}

ServiceFailure NoAnswer(const std::string& path, const std::string& why) {
    return {Failure::NoAnswer, "the board service does not answer on " + path + ": " + why, {{"socket", path}}};
}

bool Connected(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Reads up to the first newline, within the time limit; empty when none came.
std::string ReadLine(int fd) {
    const auto give_up = std::chrono::steady_clock::now() + ANSWER_LIMIT;
    std::string line;
    while (line.find('\n') == std::string::npos && line.size() < MAX_ANSWER) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) return {};
        line.append(buffer, static_cast<std::size_t>(count));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

std::string ClientsText(const Json& clients) {
    std::string text = std::to_string(clients.size());
    for (const Json& client : clients) {
        text += (&client == &clients.front() ? ": " : ", ") + client["name"].get<std::string>() + " (process " +
                std::to_string(client["pid"].get<long long>()) + ")";
    }
    return text;
}

std::variant<Json, ServiceFailure> AskService(const std::string& control_socket, const std::string& request) {
    Socket socket;
    if (socket.Fd() < 0 || !Connected(socket.Fd(), control_socket)) return CannotConnect(control_socket, errno);
    const std::string line = request + "\n";
    if (::send(socket.Fd(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        return NoAnswer(control_socket, std::strerror(errno));
    }
    const std::string answer = ReadLine(socket.Fd());
    if (answer.empty()) return NoAnswer(control_socket, "no answer within 3 seconds");
    Json parsed = Json::parse(answer, nullptr, false);
    if (!parsed.is_object()) return NoAnswer(control_socket, "its answer is not a JSON object");
    if (parsed.contains("error")) {
        return ServiceFailure{Failure::RequestFailed,
                              "the board service refused '" + request + "': " +
                                  parsed["error"].value("message", std::string("no reason given")),
                              {{"socket", control_socket}}};
    }
    return parsed;
}

}  // namespace vrxctl
