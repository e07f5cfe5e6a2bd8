// The environment the library reads at Connect and when it opens its trace.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "global_options.h"
#include "platform/service_socket.h"

namespace vrxctl {

// Where the board service vrx4620d listens unless told otherwise, and
// whether a path names a socket: the library's own answers.
using vrx::platform::DEFAULT_SERVICE_SOCKET;
using vrx::platform::IsSocket;

// Sets VRX4620_PORT from --port, and VRX4620_TRACE from --trace (or to
// /dev/null, so that the library does not write its trace to the terminal).
void ConfigureLibraryEnvironment(const GlobalOptions& options);
// What Connect opens: VRX4620_PORT; else the service's socket when the
// service listens there, else the serial port /dev/ttyS4.
std::string LibraryPort();
// The board service's socket: the port when it names a socket, else the
// service's default, /run/vrx4620/board.sock.
std::string ServiceSocket();

// VRX4620_PORT names `port` for as long as it lives, then what it named before.
class ScopedLibraryPort {
public:
    explicit ScopedLibraryPort(const std::string& port);
    ~ScopedLibraryPort();
    ScopedLibraryPort(const ScopedLibraryPort&) = delete;
    ScopedLibraryPort& operator=(const ScopedLibraryPort&) = delete;

private:
    std::optional<std::string> m_before;
};
// How long to wait for a port that another program holds (--wait).
std::chrono::milliseconds PortWait();

}  // namespace vrxctl
