// How the link reaches the board: a transport it opens, writes frames to and
// whose bytes its receiver waits for. Two implement it on Linux, the serial
// line itself (serial_line.h) and the board service's socket
// (service_connection.h); Windows has the serial line only. Which one a path
// means is decided in one place, ChooseTransport.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#ifndef _WIN32
#include "wake_event.h"
#endif

namespace vrx::platform {

// An open transport as the system knows it: a file descriptor on Linux, the
// value of the file handle on Windows. Both systems' "nothing open" is -1.
using PortHandle = std::intptr_t;
inline constexpr PortHandle NO_PORT = -1;

// Which step of opening failed, for the trace.
enum class PortStep { Open, GetSettings, SetSettings, GetTimeouts, SetTimeouts, Purge };

struct PortError {
    PortStep step = PortStep::Open;
    int code = 0;  // errno, or the Windows system error code
};

// Lets the receiver sleep until its transport has bytes or another thread
// wakes it.
class PortWaiter {
public:
    enum class Outcome { Readable, Woken, Other, Failed };

    PortWaiter();
    ~PortWaiter();
    PortWaiter(const PortWaiter&) = delete;
    PortWaiter& operator=(const PortWaiter&) = delete;

    bool Valid() const;
    // Blocks without a time limit until `port` has bytes (Readable), Wake()
    // was called (Woken), or, on Linux, the descriptor `other` is readable
    // (Other). NO_PORT for `port` waits for the other two only. On Windows
    // the port's input queue is polled and `other` is not used.
    Outcome Wait(PortHandle port, PortHandle other = NO_PORT);
    // After a failed read: sleeps `pause` unless woken first.
    Outcome Pause(std::chrono::milliseconds pause);
    void Wake();
    void Clear();

private:
#ifdef _WIN32
    PortHandle m_wake = NO_PORT;  // a manual-reset event
#else
    runtime::WakeEvent m_wake;
#endif
};

class Transport {
public:
    // Opens `path`. False with `error` naming the failing step.
    virtual bool Open(const char* path, PortError& error) = 0;
    // Applies the line settings; the transport stays open on failure.
    virtual bool Configure(PortError& error) = 0;
    // Drops whatever both directions hold.
    virtual bool Purge(PortError& error) = 0;
    virtual void Close() = 0;

    // Writes all bytes within `timeout`. False when they did not go.
    virtual bool Write(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) = 0;
    // Sleeps until there are bytes to read or `waiter` is woken; never Other.
    virtual PortWaiter::Outcome WaitForInput(PortWaiter& waiter) = 0;
    // Reads what is there, up to `capacity` bytes; 0 when nothing could be read.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t capacity) = 0;

protected:
    ~Transport() = default;
};

// The path the link opens: on Linux VRX4620_PORT when set, else the board
// service's socket while a service listens there, else the fifth serial
// port; on Windows COM5.
const char* TransportPath();

// The transport for `path`: the service connection when it names a Unix
// socket, else the serial line. Both are made on the first call and live to
// the program's end; one link uses one of them at a time.
Transport& ChooseTransport(const char* path);

}  // namespace vrx::platform
