#include "serial_link.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "VRX4620.h"
#include "frame_cutter.h"
#include "link_trace.h"
#include "platform/manual_reset_event.h"
#include "platform/transport.h"
#include "platform/thread_priority.h"

namespace vrx {
namespace {

constexpr auto WRITE_TIMEOUT = std::chrono::milliseconds(1500);
constexpr auto READ_RETRY_PAUSE = std::chrono::milliseconds(1);
constexpr auto START_HANDSHAKE_LIMIT = std::chrono::milliseconds(5000);
constexpr std::size_t READ_CHUNK = 256;

// Link state. link_transport is the open transport, null when closed;
// requests and the receiver test it, only Connect and Disconnect change it.
std::atomic<platform::Transport*> link_transport{nullptr};
std::thread receiver_thread;
std::atomic<bool> receiver_running{false};
// Set by Connect and Disconnect to stop the receiver, so that a thread that
// starts late cannot undo a stop by raising receiver_running.
std::atomic<bool> receiver_stop{false};
platform::ManualResetEvent receiver_started{false};
platform::PortWaiter receiver_waiter;

// One wait on the port and everything it delivered, cut into frames.
void ReceiveAndRoute(FrameSink sink, FrameCutter& cutter, DecodedFrame& frame) {
    platform::Transport* transport = link_transport.load();
    if (!transport) return;
    switch (transport->WaitForInput(receiver_waiter)) {
        case platform::PortWaiter::Outcome::Woken:
            return;
        case platform::PortWaiter::Outcome::Other:
        case platform::PortWaiter::Outcome::Failed:
            receiver_waiter.Pause(READ_RETRY_PAUSE);
            return;
        case platform::PortWaiter::Outcome::Readable:
            break;
    }
    std::uint8_t chunk[READ_CHUNK];
    const std::size_t count = transport->Read(chunk, sizeof chunk);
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
// joinable: this object, made after the link's state, the trace and the
// transports, goes before them and stops the receiver first.
struct StopReceiverAtExit {
    StopReceiverAtExit() {
        Trace();
        platform::ChooseTransport("");  // makes both transports
    }
    ~StopReceiverAtExit() { StopReceiver(); }
} stop_receiver_at_exit;

void ClosePort() {
    if (platform::Transport* transport = link_transport.exchange(nullptr)) transport->Close();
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

// The transport that the path means, open and set up; null when it failed.
platform::Transport* OpenAndConfigurePort() {
    const char* path = platform::TransportPath();
    platform::Transport& transport = platform::ChooseTransport(path);
    platform::PortError error;
    if (!transport.Open(path, error)) {
        TracePortError(error);
        return nullptr;
    }
    Trace().Line("Connect to COM%d.\r\n", LINK_PORT_NUMBER);
    if (!transport.Configure(error)) {
        TracePortError(error);
        transport.Close();
        return nullptr;
    }
    if (!transport.Purge(error)) TracePortError(error);
    return &transport;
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
    platform::Transport* transport = receiver_waiter.Valid() ? OpenAndConfigurePort() : nullptr;
    if (!transport) return DEV_ERR_NOT_CONNECTED;
    link_transport.store(transport);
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

bool LinkOpen() { return link_transport.load() != nullptr; }

bool WriteFrame(const std::uint8_t* frame, std::size_t count) {
    platform::Transport* transport = link_transport.load();
    return transport && transport->Write(frame, count, WRITE_TIMEOUT);
}

}  // namespace vrx
