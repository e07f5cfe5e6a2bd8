// The broker: the one owner of the board's serial port, serving every client
// of the board socket. One thread, one poll loop: client requests wait in
// line, one on the wire at a time; answers go back to whoever asked, events
// to everyone.
#pragma once

#include <memory>
#include <string>

#include "service_state.h"

namespace vrxd {

struct BrokerOptions {
    std::string port;         // the serial device, never a socket
    std::string socket_path;  // where clients connect
};

class Broker {
public:
    Broker(BrokerOptions options, ServiceState& state);
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Creates the board socket. False, having logged why, when it cannot.
    bool Listen();
    // Serves until SIGTERM or SIGINT, which the caller has blocked in every
    // thread. Returns the exit code.
    int Run();

private:
    struct Loop;
    BrokerOptions m_options;
    std::unique_ptr<Loop> m_loop;
};

}  // namespace vrxd
