// The serial port as the link sees it: a raw, exclusive, 115200 8N1 line with
// DTR and RTS cleared, whose original settings come back when it is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vrx::platform {

// Which step of opening the port failed, for the trace.
enum class PortStep { Open, GetSettings, SetSettings, Purge };

struct PortError {
    PortStep step = PortStep::Open;
    int code = 0;  // errno
};

// The device path: VRX4620_PORT when set, else the fifth serial port.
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

    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    struct SavedSettings;
    std::unique_ptr<SavedSettings> m_saved;
};

// Writes all bytes within `timeout`. False when the line refuses them.
bool WritePort(int fd, const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout);

// Lets one thread sleep until the port has bytes or another thread wakes it.
class PortWaiter {
public:
    enum class Outcome { Readable, Woken, Failed };

    PortWaiter();
    ~PortWaiter();
    PortWaiter(const PortWaiter&) = delete;
    PortWaiter& operator=(const PortWaiter&) = delete;

    bool Valid() const { return m_wake_fd >= 0; }
    // Blocks without a time limit.
    Outcome Wait(int port_fd);
    // After a failed read: sleeps `pause` unless woken first.
    Outcome Pause(std::chrono::milliseconds pause);
    void Wake();
    void Clear();

private:
    int m_wake_fd = -1;
};

// Reads what the port holds, up to `capacity` bytes. Returns the count, or
// 0 when nothing could be read.
std::size_t ReadPort(int fd, std::uint8_t* buffer, std::size_t capacity);

}  // namespace vrx::platform
