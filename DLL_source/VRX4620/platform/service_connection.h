// The board service's socket as a transport (Linux): the frames of the
// serial line over a Unix stream socket to vrx4620d, which owns the port.
// When the service goes away the connection is parked: the receiver stops
// watching it, so as not to read an end of file over and over, until the
// next write connects again under the same descriptor number and tells the
// receiver through a wake event. So a program whose service restarts needs no
// new Connect.
#pragma once

#include <sys/un.h>

#include <atomic>
#include <mutex>

#include "transport.h"

namespace vrx::platform {

class ServiceConnection final : public Transport {
public:
    ServiceConnection() = default;
    ~ServiceConnection();
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    bool Open(const char* path, PortError& error) override;
    // The socket carries the frames as they are; it has no line to set up.
    bool Configure(PortError&) override { return true; }
    bool Purge(PortError&) override { return true; }
    void Close() override;

    // A service gone is connected again first; one that went away during the
    // write gets the whole frame again on a new connection.
    bool Write(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) override;
    // Watches the connection, and for a new one; while parked, only for that.
    PortWaiter::Outcome WaitForInput(PortWaiter& waiter) override;
    std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;

private:
    bool Reconnect(int fd);
    bool EnsureConnected(int fd);
    bool ReconnectAfterHangUp(int fd);
    void ParkIfHungUp(int fd);

    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_parked{false};
    const runtime::WakeEvent m_reconnected;
    std::mutex m_lock;                   // held while m_fd changes what it refers to
    sockaddr_un m_address{};
};

}  // namespace vrx::platform
