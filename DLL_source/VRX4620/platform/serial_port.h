// The serial port as the link sees it: a raw, exclusive, 115200 8N1 line with
// DTR and RTS cleared, whose original settings come back when it is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vrx::platform {

// The open port as the link holds it: a file descriptor on Linux, the value
// of the file handle on Windows. Both systems' "no port" is -1.
using PortHandle = std::intptr_t;
inline constexpr PortHandle NO_PORT = -1;

// Which step of opening the port failed, for the trace.
enum class PortStep { Open, GetSettings, SetSettings, GetTimeouts, SetTimeouts, Purge };

struct PortError {
    PortStep step = PortStep::Open;
    int code = 0;  // errno, or the Windows system error code
};

// The port's name: on Linux VRX4620_PORT when set, else the fifth serial
// port; on Windows COM5.
const char* SerialPortPath();

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `path` exclusively. False with `error` naming the failing step.
    bool Open(const char* path, PortError& error);
    // Applies the line settings. False with `error` on failure (port stays open).
    bool Configure(PortError& error);
    // Drops whatever both queues hold. False with `error` on failure.
    bool Purge(PortError& error);
    void Close();

    PortHandle Handle() const { return m_handle; }

private:
    PortHandle m_handle = NO_PORT;
    struct SavedSettings;
    std::unique_ptr<SavedSettings> m_saved;
};

// Writes all bytes within `timeout`. False when the line refuses them.
bool WritePort(PortHandle port, const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout);

// Lets one thread sleep until the port has bytes or another thread wakes it.
class PortWaiter {
public:
    enum class Outcome { Readable, Woken, Failed };

    PortWaiter();
    ~PortWaiter();
    PortWaiter(const PortWaiter&) = delete;
    PortWaiter& operator=(const PortWaiter&) = delete;

    bool Valid() const { return m_wake != NO_PORT; }
    // Blocks without a time limit.
    Outcome Wait(PortHandle port);
    // After a failed read: sleeps `pause` unless woken first.
    Outcome Pause(std::chrono::milliseconds pause);
    void Wake();
    void Clear();

private:
    // An eventfd on Linux, a manual-reset event on Windows.
    PortHandle m_wake = NO_PORT;
};

// Reads what the port holds, up to `capacity` bytes. Returns the count, or
// 0 when nothing could be read.
std::size_t ReadPort(PortHandle port, std::uint8_t* buffer, std::size_t capacity);

}  // namespace vrx::platform
