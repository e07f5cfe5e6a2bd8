// The control socket beside the board socket (ControlSocketFor): a client
// writes one request line and reads one JSON line back, as often as it likes
// on one connection. It serves on a thread of its own, so that a slow
// control client never holds up the board's clients.
#pragma once

#include <string>

#include "component_thread.h"
#include "listening_socket.h"
#include "control_commands.h"
#include "service_sockets.h"

namespace vrxd {

class ControlServer {
public:
    // Serves `listener`, a socket made like the board socket (its group and
    // mode), from `sources`; nothing when the listener could not be made.
    ControlServer(const ListeningSocket& listener, ControlSources sources);
    // Stops the thread; the listener stays its owner's.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

private:
    void Serve();

    const int m_listen_fd;
    ControlSources m_sources;
    vrx::runtime::ComponentThread m_thread;
};

}  // namespace vrxd
