#include "driver_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "words.h"

namespace vrxnut {
namespace {

// upsd's lines are short; a client that sends a longer one, or reads nothing
// while this much waits for it, is cut off.
constexpr std::size_t MAX_LINE = 4096;
constexpr std::size_t MAX_WAITING_OUTPUT = 1 << 20;
constexpr int BACKLOG = 16;

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file nobody listens on any more (a driver that was killed).
bool IsLeftOver(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
    sockaddr_un address{};
    if (!SocketAddress(path, address)) return false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}

}  // namespace

std::unique_ptr<DriverSocket> DriverSocket::Listen(const std::string& path, gid_t group, std::string& error) {
    sockaddr_un address{};
    if (!SocketAddress(path, address)) {
        error = path + ": the path is too long for a socket";
        return nullptr;
    }
    if (IsLeftOver(path)) ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    // Nobody but the owner and the group may connect, from the first moment.
    const mode_t old_mask = ::umask(0117);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int bind_error = errno;
    ::umask(old_mask);
    if (!bound) {
        error = path + ": " + (bind_error == EADDRINUSE ? "another driver listens there" : std::strerror(bind_error));
        ::close(fd);
        return nullptr;
    }
    if ((group != static_cast<gid_t>(-1) && ::chown(path.c_str(), static_cast<uid_t>(-1), group) != 0) ||
        ::listen(fd, BACKLOG) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<DriverSocket>(new DriverSocket(fd, path));
}

DriverSocket::~DriverSocket() {
    for (Client& client : m_clients) ::close(client.fd);
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

void DriverSocket::Serve(std::chrono::milliseconds limit, std::vector<pollfd>& extra, const LineHandler& on_line) {
    std::vector<pollfd> watched{{m_fd, POLLIN, 0}};
    for (const Client& client : m_clients) {
        watched.push_back({client.fd, static_cast<short>(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
    }
    watched.insert(watched.end(), extra.begin(), extra.end());
    const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, limit.count()));
    if (::poll(watched.data(), watched.size(), timeout) <= 0) {
        for (pollfd& wanted : extra) wanted.revents = 0;
        return;
    }
    const std::size_t client_count = m_clients.size();
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = watched[1 + client_count + i].revents;
    for (std::size_t i = 0; i < client_count; ++i) {
        const short events = watched[1 + i].revents;
        Client& client = m_clients[i];
        if ((events & POLLOUT) != 0 && !Flush(client)) continue;
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) ReadFrom(client, on_line);
    }
    DropClosed();
    if ((watched[0].revents & POLLIN) != 0) Accept();
}

void DriverSocket::Accept() {
    for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        m_clients.push_back({fd, {}, {}, true});
    }
}

bool DriverSocket::ReadFrom(Client& client, const LineHandler& on_line) {
    char buffer[4096];
    const ssize_t count = ::read(client.fd, buffer, sizeof buffer);
    if (count <= 0) {
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        ::close(client.fd);
        client.fd = -1;
        return false;
    }
    client.input.append(buffer, static_cast<std::size_t>(count));
    const ClientId id = client.fd;
    for (std::size_t end; (end = client.input.find('\n')) != std::string::npos;) {
        const std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        if (std::optional<std::vector<std::string>> words = SplitWords(line); words && !words->empty()) {
            on_line(id, *words);  // may send to this client, which stays where it is
        }
    }
    if (client.input.size() > MAX_LINE) {
        ::close(client.fd);
        client.fd = -1;
        return false;
    }
    return true;
}

bool DriverSocket::Flush(Client& client) {
    while (!client.output.empty()) {
        const ssize_t sent = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) return true;
            ::close(client.fd);
            client.fd = -1;
            return false;
        }
        client.output.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

DriverSocket::Client* DriverSocket::Find(ClientId id) {
    const auto found = std::ranges::find(m_clients, id, &Client::fd);
    return found == m_clients.end() ? nullptr : &*found;
}

void DriverSocket::Send(ClientId id, const std::string& line) {
    Client* client = Find(id);
    if (client == nullptr || client->fd < 0) return;
    client->output += line + "\n";
    if (client->output.size() > MAX_WAITING_OUTPUT) {
        ::close(client->fd);
        client->fd = -1;
        return;
    }
    Flush(*client);
}

void DriverSocket::Broadcast(const std::string& line) {
    for (Client& client : m_clients) {
        if (client.broadcast && client.fd >= 0) Send(client.fd, line);
    }
}

void DriverSocket::SetBroadcast(ClientId id, bool wanted) {
    if (Client* client = Find(id)) client->broadcast = wanted;
}

void DriverSocket::DropClosed() { std::erase_if(m_clients, [](const Client& client) { return client.fd < 0; }); }

}  // namespace vrxnut
