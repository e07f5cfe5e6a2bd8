#include "control_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "service_log.h"

namespace vrxd {
namespace {

using Clock = std::chrono::steady_clock;

// Requests are a word and an argument; a longer line is no request.
constexpr std::size_t MAX_LINE = 256;
// Control clients are an administrator's tools: a few at a time, each gone
// soon. Beyond these, a connection is closed at once; an idle one after a while.
constexpr std::size_t MAX_CLIENTS = 8;
constexpr auto IDLE_LIMIT = std::chrono::seconds(10);
constexpr auto SEND_LIMIT = std::chrono::seconds(2);

struct ControlClient {
    int fd = -1;
    std::string pending;
    Clock::time_point last_heard;
};

void Close(ControlClient& client) {
    ::close(client.fd);
    client.fd = -1;
}

// A long answer (the history) may fill the socket's buffer; a client that
// does not read it within SEND_LIMIT is dropped.
bool SendWhole(int fd, std::string_view answer) {
    const auto give_up = Clock::now() + SEND_LIMIT;
    while (!answer.empty()) {
        const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            answer.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now()).count();
        pollfd writable{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&writable, 1, static_cast<int>(left)) < 0) return false;
    }
    return true;
}

// Answers every whole line that has come; false when the client is done or
// broke the rules (a line too long), and is to be closed.
bool AnswerLines(ControlClient& client, const ControlSources& sources) {
    char buffer[MAX_LINE];
    const ssize_t count = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (count < 0) return true;
    client.pending.append(buffer, static_cast<std::size_t>(count));
    client.last_heard = Clock::now();
    std::size_t end;
    while ((end = client.pending.find('\n')) != std::string::npos) {
        const std::string answer = AnswerControlRequest(std::string_view(client.pending).substr(0, end), sources) + "\n";
        client.pending.erase(0, end + 1);
        if (!SendWhole(client.fd, answer)) return false;
    }
    return client.pending.size() < MAX_LINE;
}

}  // namespace

ControlServer::ControlServer(const ListeningSocket& listener, ControlSources sources)
    : m_listen_fd(listener.Fd()), m_sources(std::move(sources)) {
    if (m_listen_fd < 0) return;
    std::string error;
    if (!m_thread.Start([this] { Serve(); }, error)) LogLine("cannot serve the control socket: %s", error.c_str());
}

ControlServer::~ControlServer() { m_thread.Stop(); }

void ControlServer::Serve() {
    std::vector<ControlClient> clients;
    std::vector<pollfd> fds;
    while (true) {
        fds.assign({m_thread.WakeSlot(), {m_listen_fd, POLLIN, 0}});
        for (const ControlClient& client : clients) fds.push_back({client.fd, POLLIN, 0});
        const int timeout = static_cast<int>(std::chrono::milliseconds(IDLE_LIMIT).count());
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            LogLine("the control socket stops: %s", std::strerror(errno));
            return;
        }
        m_thread.TakeWake(fds[0]);
        if (m_thread.Stopping()) return;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const bool heard = fds[i + 2].revents != 0;
            if ((heard && !AnswerLines(clients[i], m_sources)) || (!heard && now - clients[i].last_heard > IDLE_LIMIT)) {
                Close(clients[i]);
            }
        }
        std::erase_if(clients, [](const ControlClient& client) { return client.fd < 0; });
        if (fds[1].revents != 0) {
            const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && clients.size() < MAX_CLIENTS) {
                clients.push_back({fd, {}, now});
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
}

}  // namespace vrxd
