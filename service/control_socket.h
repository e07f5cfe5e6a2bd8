// The control socket beside the board socket (<dir>/control.sock): a client
// writes one request line and reads one JSON line back, as often as it likes
// on one connection. It serves on a thread of its own, so that a slow
// control client never holds up the board's clients.
#pragma once

#include <string>
#include <thread>

#include "control_commands.h"

namespace vrxd {

// "/run/vrx4620/control.sock" for "/run/vrx4620/board.sock".
std::string ControlSocketPath(const std::string& board_socket);

class ControlSocket {
public:
    explicit ControlSocket(ControlSources sources);
    // Stops the thread and removes the socket.
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Creates the socket with the board socket's group and mode, and starts
    // serving; logs why when it cannot.
    void Start();

private:
    void Serve();

    ControlSources m_sources;
    std::string m_path;
    int m_listen_fd = -1;
    int m_stop_fd = -1;
    std::thread m_thread;
};

}  // namespace vrxd
