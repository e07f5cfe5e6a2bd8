#include "serial_link.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "VRX4620.h"
#include "frame_cutter.h"
#include "link_trace.h"
#include "platform/manual_reset_event.h"
#include "platform/serial_port.h"
#include "platform/thread_priority.h"

namespace vrx {
namespace {

constexpr auto WRITE_TIMEOUT = std::chrono::milliseconds(1500);
constexpr auto READ_RETRY_PAUSE = std::chrono::milliseconds(1);
constexpr auto START_HANDSHAKE_LIMIT = std::chrono::milliseconds(5000);
constexpr std::size_t READ_CHUNK = 256;

// Link state. port_handle mirrors the open port's handle, NO_PORT when
// closed; requests and the receiver test it, only Connect and Disconnect
// change it.
platform::SerialPort link_port;
std::atomic<platform::PortHandle> port_handle{platform::NO_PORT};
std::thread receiver_thread;
std::atomic<bool> receiver_running{false};
// Set by Connect and Disconnect to stop the receiver, so that a thread that
// starts late cannot undo a stop by raising receiver_running.
std::atomic<bool> receiver_stop{false};
platform::ManualResetEvent receiver_started{false};
platform::PortWaiter receiver_waiter;

// One wait on the port and everything it delivered, cut into frames.
void ReceiveAndRoute(FrameSink sink, FrameCutter& cutter, DecodedFrame& frame) {
    const platform::PortHandle port = port_handle.load();
    if (port == platform::NO_PORT) return;
    switch (receiver_waiter.Wait(port)) {
        case platform::PortWaiter::Outcome::Woken:
            return;
        case platform::PortWaiter::Outcome::Failed:
            receiver_waiter.Pause(READ_RETRY_PAUSE);
            return;
        case platform::PortWaiter::Outcome::Readable:
            break;
    }
    std::uint8_t chunk[READ_CHUNK];
    const std::size_t count = platform::ReadPort(port, chunk, sizeof chunk);
    if (count == 0) {
        receiver_waiter.Pause(READ_RETRY_PAUSE);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (cutter.Feed(chunk[i], frame) == DEV_OK) sink(frame);
}

bool KeepReceiving() { return receiver_running.load() && !receiver_stop.load(); }

void ReceiverThread(FrameSink sink) {
    Trace().Line("Thread Start.");
    receiver_running.store(true);
    receiver_started.Set();
    FrameCutter cutter(&Trace());
    DecodedFrame frame;
    while (KeepReceiving()) ReceiveAndRoute(sink, cutter, frame);
    Trace().Line("Thread End.");
}

void StopReceiver() {
    if (!receiver_thread.joinable()) return;
    receiver_stop.store(true);
    receiver_running.store(false);
    receiver_waiter.Wake();
    receiver_thread.join();
    receiver_waiter.Clear();
}

// A program that ends with exit() while connected, as a GUI toolkit does when
// its display goes away, must not abort on a receiver thread that is still
// joinable: this object, made after the link's state and the trace, goes
// before them and stops the receiver first.
struct StopReceiverAtExit {
    StopReceiverAtExit() { Trace(); }
    ~StopReceiverAtExit() { StopReceiver(); }
} stop_receiver_at_exit;

void ClosePort() {
    port_handle.store(platform::NO_PORT);
    link_port.Close();
}

void TracePortError(const platform::PortError& error) {
    switch (error.step) {
        case platform::PortStep::Open: Trace().Line("CreateFile failed with error %d.\n", error.code); break;
        case platform::PortStep::GetSettings: Trace().Line("GetCommState failed with error %d.\n", error.code); break;
        case platform::PortStep::SetSettings: Trace().Line("SetCommState failed with error %d.\n", error.code); break;
        case platform::PortStep::GetTimeouts: Trace().Line("GetCommTimeouts failed with error %d.\n", error.code); break;
        case platform::PortStep::SetTimeouts: Trace().Line("SetCommTimeouts failed with error %d.\n", error.code); break;
        case platform::PortStep::Purge: Trace().Line("PurgeComm failed with error %d.\n", error.code); break;
    }
}

bool OpenAndConfigurePort() {
    platform::PortError error;
    if (!link_port.Open(platform::SerialPortPath(), error)) {
        TracePortError(error);
        return false;
    }
    Trace().Line("Connect to COM%d.\r\n", LINK_PORT_NUMBER);
    if (!link_port.Configure(error)) {
        TracePortError(error);
        link_port.Close();
        return false;
    }
    if (!link_port.Purge(error)) TracePortError(error);
    return true;
}

bool StartReceiver(FrameSink sink) {
    receiver_stop.store(false);
    receiver_started.Reset();
    try {
        receiver_thread = std::thread(ReceiverThread, sink);
    } catch (const std::system_error&) {
        return false;
    }
    if (const auto priority = platform::RaiseToTimeCritical(receiver_thread))
        Trace().Line("Current thread priority is 0x%x\r\n", static_cast<unsigned>(*priority));
    else
        Trace().Line("Set Thread Priority failed!!!\r\n");
    // Connect succeeds even when the thread is slow to report.
    receiver_started.WaitFor(START_HANDSHAKE_LIMIT);
    return true;
}

}  // namespace

int OpenLink(FrameSink sink) {
    Trace().Open();
    StopReceiver();
    ClosePort();
    if (!receiver_waiter.Valid() || !OpenAndConfigurePort()) return DEV_ERR_NOT_CONNECTED;
    port_handle.store(link_port.Handle());
    if (!StartReceiver(sink)) {
        Trace().Line("_beginthreadex() Failed!!!\r\n");
        ClosePort();
        return DEV_ERR_THREAD_START;
    }
    return DEV_OK;
}

void CloseLink() {
    Trace().Line("Disconnect.\r\n");
    StopReceiver();
    ClosePort();
    Trace().Close();
}

bool LinkOpen() { return port_handle.load() != platform::NO_PORT; }

bool WriteFrame(const std::uint8_t* frame, std::size_t count) {
    const platform::PortHandle port = port_handle.load();
    return port != platform::NO_PORT && platform::WritePort(port, frame, count, WRITE_TIMEOUT);
}

}  // namespace vrx
