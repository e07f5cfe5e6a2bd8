// The broker: the one owner of the board's serial port, serving every client
// of the board socket. One thread, one poll loop: client requests wait in
// line, one on the wire at a time; answers go back to whoever asked, events
// to everyone.
#pragma once

#include <memory>
#include <string>

#include "service_state.h"
#include "stop_signals.h"

namespace vrxd {

struct BrokerOptions {
    std::string port;         // the serial device, never a socket
    std::string socket_path;  // where clients connect
};

class Broker {
public:
    Broker(BrokerOptions options, ServiceState& state);
    // Ends the loop, then closes every client's connection and the board
    // socket: the service's own users of the board have stopped by then.
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Creates the board socket. False, having logged why, when it cannot.
    bool Listen();
    // Serves on a thread of its own from now until the broker is destroyed,
    // stop signal or not, so that the users of the board in this process are
    // answered while they stop. Its loop watches `stop_signals`, which
    // outlive the broker. False, having logged why, when it cannot.
    bool Serve(const vrx::runtime::StopSignals& stop_signals);
    // Until one of the stop signals or the loop's failure. Returns the exit
    // code.
    int WaitForStop();

private:
    struct Loop;
    BrokerOptions m_options;
    std::unique_ptr<Loop> m_loop;
};

}  // namespace vrxd
