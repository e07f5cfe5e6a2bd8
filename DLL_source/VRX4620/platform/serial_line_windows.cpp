// The serial line on Windows, the only transport there: COM5 opened as a
// synchronous file, without sharing, with the line settings and time-outs
// the MCU's link uses; and the receiver's wake, which polls its input queue.
#include "serial_line.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace vrx::platform {

namespace {
constexpr const char* PORT_NAME = "COM5";
constexpr DWORD BAUD_RATE = CBR_115200;
constexpr DWORD READ_INTERVAL_TIMEOUT_MS = 500;
constexpr DWORD READ_TIMEOUT_PER_BYTE_MS = 100;
constexpr DWORD READ_TIMEOUT_CONSTANT_MS = 500;
constexpr DWORD WRITE_TIMEOUT_CONSTANT_MS = 1500;
// The receiver looks at the input queue about once a millisecond.
constexpr DWORD QUEUE_POLL_MS = 1;
// "\\.\" and a port name.
constexpr std::size_t DEVICE_PATH_CAPACITY = 64;

HANDLE AsHandle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }
PortHandle AsPortHandle(HANDLE handle) { return reinterpret_cast<PortHandle>(handle); }
int LastError() { return static_cast<int>(::GetLastError()); }

// Read and write access, no sharing: a second opener fails.
HANDLE OpenExclusive(const char* name) {
    return ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

// Ports above COM9 are reachable only by their device path, so that name is
// the fallback for every port.
HANDLE OpenByNameOrDevicePath(const char* name) {
    const HANDLE handle = OpenExclusive(name);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    char device_path[DEVICE_PATH_CAPACITY];
    const int length = std::snprintf(device_path, sizeof device_path, "\\\\.\\%s", name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof device_path) return INVALID_HANDLE_VALUE;
    return OpenExclusive(device_path);
}

// 115200 8N1, DTR and RTS off. Flow control, null stripping and the error
// character are switched off too, whatever the port had: a pseudo-terminal
// under Wine keeps its XON/XOFF otherwise, and the frames use every byte
// value, 0x00, 0x11 and 0x13 included.
void ApplyLineSettings(DCB& dcb) {
    dcb.BaudRate = BAUD_RATE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
}

// A one-byte read returns at once when a byte is there, else after 600 ms.
COMMTIMEOUTS LinkTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = READ_INTERVAL_TIMEOUT_MS;
    timeouts.ReadTotalTimeoutMultiplier = READ_TIMEOUT_PER_BYTE_MS;
    timeouts.ReadTotalTimeoutConstant = READ_TIMEOUT_CONSTANT_MS;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WRITE_TIMEOUT_CONSTANT_MS;
    return timeouts;
}

// The count of bytes in the input queue. The call also clears a pending line
// error (overrun, framing, parity), which the link otherwise ignores.
bool QueuedBytes(HANDLE port, DWORD& count) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(port, &errors, &status)) return false;
    count = status.cbInQue;
    return true;
}

bool Signalled(PortHandle event, DWORD milliseconds) {
    return ::WaitForSingleObject(AsHandle(event), milliseconds) == WAIT_OBJECT_0;
}
}  // namespace

// Nothing to give back on Windows: the port is configured afresh at every
// open.
struct SerialLine::SavedSettings {};

const char* TransportPath() { return PORT_NAME; }

Transport& ChooseTransport(const char*) {
    static SerialLine serial_line;
    return serial_line;
}

SerialLine::SerialLine() = default;
SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const char* path, PortError& error) {
    Close();
    const HANDLE handle = OpenByNameOrDevicePath(path);
    if (handle == INVALID_HANDLE_VALUE) {
        error = {PortStep::Open, LastError()};
        return false;
    }
    m_handle = AsPortHandle(handle);
    return true;
}

bool SerialLine::Configure(PortError& error) {
    const HANDLE port = AsHandle(m_handle);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) {
        error = {PortStep::GetSettings, LastError()};
        return false;
    }
    ApplyLineSettings(dcb);
    if (!::SetCommState(port, &dcb)) {
        error = {PortStep::SetSettings, LastError()};
        return false;
    }
    COMMTIMEOUTS timeouts{};
    if (!::GetCommTimeouts(port, &timeouts)) {
        error = {PortStep::GetTimeouts, LastError()};
        return false;
    }
    timeouts = LinkTimeouts();
    if (!::SetCommTimeouts(port, &timeouts)) {
        error = {PortStep::SetTimeouts, LastError()};
        return false;
    }
    return true;
}

bool SerialLine::Purge(PortError& error) {
    if (!::PurgeComm(AsHandle(m_handle), PURGE_RXCLEAR | PURGE_TXCLEAR)) {
        error = {PortStep::Purge, LastError()};
        return false;
    }
    return true;
}

void SerialLine::Close() {
    if (m_handle == NO_PORT) return;
    ::CloseHandle(AsHandle(m_handle));
    m_handle = NO_PORT;
}

// The port's own write time-out, set with the others, bounds the write; it
// is the link's 1500 ms.
bool SerialLine::Write(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds) {
    DWORD written = 0;
    return ::WriteFile(AsHandle(m_handle), bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

PortWaiter::Outcome SerialLine::WaitForInput(PortWaiter& waiter) { return waiter.Wait(m_handle); }

PortWaiter::PortWaiter() {
    // Manual reset: a wake stays until Clear, as the Linux wake event does.
    const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event) m_wake = AsPortHandle(event);
}

PortWaiter::~PortWaiter() {
    if (m_wake != NO_PORT) ::CloseHandle(AsHandle(m_wake));
}

// The handle is synchronous, so a read in progress would hold it against
// the writers: the queue is polled instead, and a read is only made for
// bytes already there.
PortWaiter::Outcome PortWaiter::Wait(PortHandle port, PortHandle) {
    for (;;) {
        if (Signalled(m_wake, 0)) return Outcome::Woken;
        DWORD queued = 0;
        if (!QueuedBytes(AsHandle(port), queued)) return Outcome::Failed;
        if (queued > 0) return Outcome::Readable;
        if (Signalled(m_wake, QUEUE_POLL_MS)) return Outcome::Woken;
    }
}

PortWaiter::Outcome PortWaiter::Pause(std::chrono::milliseconds pause) {
    return Signalled(m_wake, static_cast<DWORD>(pause.count())) ? Outcome::Woken : Outcome::Failed;
}

bool PortWaiter::Valid() const { return m_wake != NO_PORT; }

void PortWaiter::Wake() { ::SetEvent(AsHandle(m_wake)); }

void PortWaiter::Clear() { ::ResetEvent(AsHandle(m_wake)); }

// Reads no more than the queue holds, so the read returns at once and its
// time-outs never run.
std::size_t SerialLine::Read(std::uint8_t* buffer, std::size_t capacity) {
    const HANDLE port = AsHandle(m_handle);
    DWORD queued = 0;
    if (!QueuedBytes(port, queued) || queued == 0) return 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(queued, capacity));
    DWORD read = 0;
    if (!::ReadFile(port, buffer, wanted, &read, nullptr)) return 0;
    return read;
}

}  // namespace vrx::platform
