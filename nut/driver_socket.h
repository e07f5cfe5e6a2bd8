// The driver's Unix socket, where upsd (or any program of the socket's
// group) sends requests as lines and hears every change. Single-threaded:
// Serve waits for the clients and the caller's own descriptors together.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vrxnut {

using ClientId = int;

class DriverSocket {
public:
    using LineHandler = std::function<void(ClientId client, const std::vector<std::string>& words)>;

    // Listens on `path` (a socket left there by a stopped driver is replaced),
    // mode 0660, its group `group` when that is not -1.
    static std::unique_ptr<DriverSocket> Listen(const std::string& path, gid_t group, std::string& error);
    ~DriverSocket();  // closes every connection and removes the socket
    DriverSocket(const DriverSocket&) = delete;
    DriverSocket& operator=(const DriverSocket&) = delete;

    // Waits up to `limit` for the clients and for `extra` (whose revents it
    // fills), accepts, reads, and calls `on_line` for each whole line.
    void Serve(std::chrono::milliseconds limit, std::vector<pollfd>& extra, const LineHandler& on_line);

    void Send(ClientId client, const std::string& line);
    // To every client that has not asked for NOBROADCAST.
    void Broadcast(const std::string& line);
    void SetBroadcast(ClientId client, bool wanted);
    std::size_t ClientCount() const { return m_clients.size(); }

private:
    struct Client {
        int fd = -1;
        std::string input;
        std::string output;
        bool broadcast = true;
    };
    DriverSocket(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    void Accept();
    bool ReadFrom(Client& client, const LineHandler& on_line);
    bool Flush(Client& client);
    Client* Find(ClientId id);
    void DropClosed();

    int m_fd;
    std::string m_path;
    std::vector<Client> m_clients;
};

}  // namespace vrxnut
