/*
 * Shares one board port among up to 64 socket clients from a single thread that waits in poll().
 * Client bytes are cut into requests that queue per connection. Dispatch puts the oldest on the
 * wire, and the board's reply is matched to it by header and sent back to the asker, while events
 * go to every client. Once the thread runs, the loop's working state is its own, and the main
 * thread shares just the outcome flags, under a mutex. The calls go Listen, Serve, then
 * WaitForStop.
 */
#include "broker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board_port.h"
#include "listening_socket.h"
#include "client_connection.h"
#include "command_table.h"
#include "component_thread.h"
#include "protocol.h"
#include "service_log.h"
#include "systemd_notifier.h"

namespace vrxd {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Also sizes the poll set, and as a slot number it means "no slot" in OldestRequest.
constexpr std::size_t MAX_CLIENTS = 64;
// The library's own wait for an answer.
constexpr auto ANSWER_WAIT = std::chrono::milliseconds(vrx::RESPONSE_TIMEOUT_MS);
// When the board has said nothing this long, the service asks it for its
// version, to know it still answers.
constexpr auto QUIET_PROBE = 5s;
constexpr std::size_t READ_CHUNK = 4096;
// An id no client has: the service's own probe.
constexpr std::uint64_t SERVICE_ITSELF = 0;

// poll() slots before the clients'.
enum FixedSlot : std::size_t { SIGNALS, END, LISTENER, PORT, FIXED_SLOTS };

// The one request on the wire. It names its client by id, not by slot, because the slot may hold a
// newcomer by the time the answer arrives.
struct InFlight {
    bool active = false;
    std::uint64_t client = SERVICE_ITSELF;
    vrx::MessageHeader header{};
    Clock::time_point sent{};
};

// The match rests on group, kind and command alone, so two requests with the same header could not
// be told apart if both were out. That is one reason for having a single request on the wire.
bool Answers(const vrx::MessageHeader& request, const vrx::DecodedFrame& frame) {
    return frame.group == request.group && frame.kind == request.kind && frame.command == request.command;
}

bool IsEvent(const vrx::DecodedFrame& frame) {
    return frame.group == vrx::GROUP_MAIN && frame.kind == vrx::KIND_EVENT;
}

// Rounds up, so that poll() does not return just before the deadline: 0.4 ms left gives 1, where 0
// would make the loop spin until the time came. A time already past gives 0, since a negative
// timeout would make poll() wait without end. NextWake keeps the wait within an hour, which fits
// an int.
int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

// The service's own question to the board: the MCU's version.
struct Probe {
    // Built once, as the question carries no payload and its bytes do not change. The header is
    // kept beside it so that the reply can be matched like a client's.
    std::array<std::uint8_t, vrx::FrameCapacity(0)> frame{};
    std::size_t length = 0;
    vrx::MessageHeader header{};
    Probe() {
        const vrx::CommandSpec& entry = vrx::EntryOf(vrx::Cmd::GetMCUVersion);
        header = {vrx::GROUP_MAIN, entry.kind, entry.code};
        length = static_cast<std::size_t>(vrx::BuildFrame(frame.data(), header, nullptr, 0));
    }
};

}  // namespace

struct Broker::Loop {
    Loop(const BrokerOptions& options, ServiceState& service_state) : state(service_state), port(options.port) {}

    ServiceState& state;
    ListeningSocket listener;
    BoardPort port;
    // Set by Serve before the thread starts, and not owned: the caller's object must outlive the
    // thread.
    const vrx::runtime::StopSignals* stop_signals = nullptr;
    SystemdNotifier notifier;
    const Probe probe;

    std::array<std::unique_ptr<ClientConnection>, MAX_CLIENTS> clients;
    std::size_t client_count = 0;
    // Counts up from 1 and is not reused when a client goes, so an old id cannot point at a newer
    // client, nor at the probe's 0.
    std::uint64_t next_client_id = SERVICE_ITSELF + 1;
    // One counter for all clients, so that OldestRequest can compare the requests of different
    // connections.
    std::uint64_t next_ticket = 1;

    vrx::FrameCutter board_cutter;
    // Board and client frames are both decoded into it, so its contents hold only until the next
    // byte is fed to a cutter.
    vrx::DecodedFrame frame;  // scratch for every cut
    std::array<std::uint8_t, MAX_FRAME_BYTES> raw{};
    InFlight in_flight;
    Clock::time_point last_heard{};  // the board's last decoded frame
    bool board_answering = false;
    // Keeps an outage to one log line: set at the first failure, cleared when the port opens.
    bool port_trouble_said = false;
    Clock::time_point next_watchdog{};
    bool poll_failed = false;

    // What the main thread waits for, under the mutex.
    std::mutex outcome_mutex;
    std::condition_variable outcome_changed;
    bool stop_asked = false;
    bool ended = false;
    bool failed = false;

    std::array<pollfd, FIXED_SLOTS + MAX_CLIENTS> poll_set{};
    // For entry i of poll_set, from FIXED_SLOTS on, the client slot it stands for. With clients in
    // slots 0 and 3, entries 4 and 5 are used, and poll_client[5] is 3.
    std::array<std::size_t, FIXED_SLOTS + MAX_CLIENTS> poll_client{};

    // Declared last, so it is destroyed first, while the members its function works on still
    // exist.
    vrx::runtime::ComponentThread thread;  // stopped when the broker goes

    void Run();
    void Step();
    void OnStopSignal();
    void Finish(bool failure);

    // The port.
    void OpenPortIfDue(Clock::time_point now);
    void PortFailed(const char* reason);
    void ReadPort(short events, Clock::time_point now);
    void OnBoardFrame(std::span<const std::uint8_t> body, Clock::time_point now);
    void SetBoardAnswering(bool answering);
    void Dispatch(Clock::time_point now);
    bool SendToBoard(const std::uint8_t* bytes, std::size_t length);
    void ExpireInFlight(Clock::time_point now);
    void ProbeIfQuiet(Clock::time_point now);
    void PetWatchdog(Clock::time_point now);
    Clock::time_point NextWake(Clock::time_point now) const;

    // The clients.
    void AcceptClients();
    void ServeClient(std::size_t slot, short events, Clock::time_point now);
    void OnClientByte(std::size_t slot, const Intake& intake);
    void Deliver(std::size_t slot, std::span<const std::uint8_t> bytes);
    void Drop(std::size_t slot, const char* cut_off_because);
    std::size_t OldestRequest() const;

    void UpdateStatus();
};

void Broker::Loop::Run() {
    if (notifier.WatchdogInterval()) next_watchdog = Clock::now();
    UpdateStatus();
    while (!thread.Stopping() && !poll_failed) Step();
    Finish(poll_failed);
}

// The stop is the main thread's to carry out; the board is served meanwhile.
void Broker::Loop::OnStopSignal() {
    // Take stands first in the condition, so it runs for a repeated signal as well, which is then
    // not announced again.
    if (!stop_signals->Take() || stop_asked) return;
    notifier.Stopping();
    LogLine("stopping");
    // The flag changes under the mutex, so the main thread cannot miss it between testing its
    // condition and going to sleep.
    std::lock_guard lock(outcome_mutex);
    stop_asked = true;
    outcome_changed.notify_all();
}

// A library request that comes after this fails at once, where a socket left
// open would let it wait for its answer in vain.
void Broker::Loop::Finish(bool failure) {
    // The sockets close before `ended` is set, so when the end of the loop wakes the main thread,
    // no client is still connected.
    for (auto& client : clients) client.reset();
    client_count = 0;
    listener.Close();
    std::lock_guard lock(outcome_mutex);
    ended = true;
    failed = failure;
    outcome_changed.notify_all();
}

void Broker::Loop::Step() {
    Clock::time_point now = Clock::now();
    // The order matters: a port opened here can carry a request in the same turn, and a client's
    // request goes ahead of the probe, which is sent only if nothing is in flight after Dispatch.
    OpenPortIfDue(now);
    Dispatch(now);
    ProbeIfQuiet(now);
    PetWatchdog(now);

    poll_set[SIGNALS] = {stop_signals->Fd(), POLLIN, 0};
    poll_set[END] = thread.WakeSlot();
    poll_set[LISTENER] = {listener.Fd(), POLLIN, 0};
    // poll() skips a negative descriptor and clears its revents, so a closed port keeps its fixed
    // place in the set.
    poll_set[PORT] = {port.IsOpen() ? port.Fd() : -1, POLLIN, 0};
    std::size_t used = FIXED_SLOTS;
    for (std::size_t slot = 0; slot < MAX_CLIENTS; ++slot) {
        if (!clients[slot]) continue;
        // POLLOUT is asked for only while output is waiting. A socket is writable most of the
        // time, so asking for it always would make poll() return at once in every turn.
        const short events = static_cast<short>(POLLIN | (clients[slot]->WantsToWrite() ? POLLOUT : 0));
        poll_set[used] = {clients[slot]->Fd(), events, 0};
        poll_client[used++] = slot;
    }
    const int ready = ::poll(poll_set.data(), used, MillisecondsUntil(NextWake(now), now));
    if (ready < 0 && errno != EINTR) {
        LogLine("poll failed: %s", std::strerror(errno));
        poll_failed = true;
        return;
    }
    // Taken again because poll() may have slept: arrival times, answer times and the expiry below
    // would otherwise count from before the wait.
    now = Clock::now();
    if (ready > 0) {
        if (poll_set[SIGNALS].revents) OnStopSignal();
        thread.TakeWake(poll_set[END]);
        if (poll_set[PORT].revents) ReadPort(poll_set[PORT].revents, now);
        // An answer or event for a client that has gone may have dropped it
        // already.
        for (std::size_t i = FIXED_SLOTS; i < used; ++i)
            if (poll_set[i].revents && clients[poll_client[i]]) ServeClient(poll_client[i], poll_set[i].revents, now);
        // After the clients' turn, because a newcomer may get a slot freed in this one and would
        // otherwise be served with the revents of the client before it.
        if (poll_set[LISTENER].revents) AcceptClients();
    }
    // Comes after the port is read, so an answer that arrived right at the deadline is still
    // delivered instead of timing out.
    ExpireInFlight(now);
}

// The earliest of the deadlines that apply now. Nothing queued needs one: Dispatch has run before,
// so with the port open either a request is in flight or no line holds any. The probe's time
// counts only with the wire free, since ProbeIfQuiet waits for that too.
Clock::time_point Broker::Loop::NextWake(Clock::time_point now) const {
    Clock::time_point wake = now + 1h;
    if (in_flight.active) wake = std::min(wake, in_flight.sent + ANSWER_WAIT);
    if (!port.IsOpen()) wake = std::min(wake, port.NextAttempt());
    else if (!in_flight.active) wake = std::min(wake, last_heard + QUIET_PROBE);
    if (notifier.WatchdogInterval()) wake = std::min(wake, next_watchdog);
    return wake;
}

// ---- The port ----

void Broker::Loop::OpenPortIfDue(Clock::time_point now) {
    if (port.IsOpen() || now < port.NextAttempt()) return;
    std::string reason;
    if (!port.TryOpen(reason)) {
        if (!port_trouble_said)
            LogLine("cannot open the board's port %s (%s); trying again with a growing pause up to 5 s",
                    port.Path().c_str(), reason.c_str());
        port_trouble_said = true;
        return;
    }
    LogLine("opened the board's port %s", port.Path().c_str());
    port_trouble_said = false;
    // Half a frame left from before the outage would otherwise run into the first bytes of the new
    // connection.
    board_cutter.Reset();
    last_heard = Clock::time_point{};  // ask the board at once whether it answers
    state.SetPortOpen(true);
    UpdateStatus();
}

// Ends what depended on the port: the request in flight and those in every line are reported as
// PortDown, while the clients stay connected. The probe is not reported, as no client asked for
// it.
void Broker::Loop::PortFailed(const char* reason) {
    if (!port_trouble_said)
        LogLine("the board's port %s failed (%s); opening it again with a growing pause up to 5 s",
                port.Path().c_str(), reason);
    port_trouble_said = true;
    // Closed before SetBoardAnswering(false) below, which logs only while the port is open, so one
    // failure does not give two messages.
    port.Close();
    if (in_flight.active && in_flight.client != SERVICE_ITSELF)
        state.RequestFinished(in_flight.client, RequestResult::PortDown);
    in_flight.active = false;
    for (auto& client : clients) {
        if (!client) continue;
        for (; client->Queued() > 0; client->PopFront()) state.RequestFinished(client->Id(), RequestResult::PortDown);
    }
    state.SetPortOpen(false);
    SetBoardAnswering(false);
    UpdateStatus();
}

void Broker::Loop::ReadPort(short events, Clock::time_point now) {
    std::array<std::uint8_t, READ_CHUNK> chunk;
    int error = 0;
    const long count = port.Read(chunk.data(), chunk.size(), error);
    // Reading nothing is a failure only when poll() also reported a hang-up or error. Bytes that
    // came with a hang-up are still handled, and the failure is found once none are left.
    if (count < 0 || (count == 0 && (events & (POLLHUP | POLLERR | POLLNVAL)))) {
        PortFailed(error != 0 ? std::strerror(error) : "the line hung up");
        return;
    }
    for (long i = 0; i < count; ++i) {
        // A result of 0 means that no frame has ended yet. Any other than FRAME_OK is a bad frame,
        // which is counted and does not stop the bytes after it.
        const int result = board_cutter.Feed(chunk[static_cast<std::size_t>(i)], frame);
        if (result == vrx::FRAME_OK)
            OnBoardFrame(board_cutter.Body(), now);
        else if (result != 0)
            state.BoardFrameDropped();
    }
}

void Broker::Loop::OnBoardFrame(std::span<const std::uint8_t> body, Clock::time_point now) {
    // Any decoded frame is a sign of life, events included, so a board that keeps sending events
    // is not probed.
    last_heard = now;
    SetBoardAnswering(true);
    const std::span<const std::uint8_t> bytes{raw.data(), RebuildFrame(body, raw.data())};
    if (IsEvent(frame)) {
        state.EventPassed();
        // Goes by slot and tests each, because Deliver drops a client whose send fails.
        for (std::size_t slot = 0; slot < MAX_CLIENTS; ++slot)
            if (clients[slot]) Deliver(slot, bytes);
        return;
    }
    if (in_flight.active && Answers(in_flight.header, frame)) {
        in_flight.active = false;
        // Readiness hangs on an answer from the board, be it to the probe, and not on the port
        // being open.
        notifier.Ready();
        if (in_flight.client == SERVICE_ITSELF) return;
        state.AnswerTimed(std::chrono::duration_cast<std::chrono::microseconds>(now - in_flight.sent));
        const auto asker = std::find_if(clients.begin(), clients.end(),
                                        [&](const auto& c) { return c && c->Id() == in_flight.client; });
        if (asker == clients.end()) {
            state.RequestFinished(in_flight.client, RequestResult::ClientGone);
            return;
        }
        // Reported before Deliver, which may drop the client and its record with it.
        state.RequestFinished(in_flight.client, RequestResult::Answered);
        Deliver(static_cast<std::size_t>(asker - clients.begin()), bytes);
        return;
    }
    // Nothing in flight matched, as when the answer comes after ExpireInFlight has given up on its
    // request.
    if (IsRequest(frame)) state.LateAnswer();
}

// Acts on a change only, so OnBoardFrame can call it for every frame without filling the log.
void Broker::Loop::SetBoardAnswering(bool answering) {
    if (answering == board_answering) return;
    board_answering = answering;
    state.SetBoardAnswering(answering);
    if (port.IsOpen()) LogLine(answering ? "the board answers" : "the board does not answer");
    UpdateStatus();
}

// On false, PortFailed has already run: the port is closed, nothing is in flight and every line is
// empty, so a caller must not go on with a queued request.
bool Broker::Loop::SendToBoard(const std::uint8_t* bytes, std::size_t length) {
    if (port.Write(bytes, length)) return true;
    PortFailed("a write did not go through");
    return false;
}

// First come, first served across the clients; one request on the wire.
void Broker::Loop::Dispatch(Clock::time_point now) {
    // Goes round again after an expired request, until one is on the wire, the lines are empty or
    // the port has failed.
    while (!in_flight.active && port.IsOpen()) {
        const std::size_t slot = OldestRequest();
        if (slot == MAX_CLIENTS) return;
        ClientConnection& client = *clients[slot];
        const QueuedRequest& request = *client.Front();
        if (now - request.arrived >= ANSWER_WAIT) {
            // Its client has stopped waiting already.
            state.RequestFinished(client.Id(), RequestResult::Expired);
            client.PopFront();
            continue;
        }
        in_flight = {true, client.Id(), request.header, now};
        // Out of the line before it goes: a failing write empties every line.
        // Its bytes stay where they are until the next Enqueue.
        client.PopFront();
        if (!SendToBoard(request.frame.data(), request.length))
            state.RequestFinished(client.Id(), RequestResult::PortDown);
    }
}

// A single unanswered request marks the board as not answering, and the next decoded frame of any
// kind marks it as answering again. Clearing `active` frees the wire for the next Dispatch.
void Broker::Loop::ExpireInFlight(Clock::time_point now) {
    if (!in_flight.active || now - in_flight.sent < ANSWER_WAIT) return;
    in_flight.active = false;
    if (in_flight.client != SERVICE_ITSELF) state.RequestFinished(in_flight.client, RequestResult::TimedOut);
    SetBoardAnswering(false);
}

// Just after opening, last_heard is the clock's zero, which makes the probe due without the five
// seconds' wait. A failed send needs no handling here, as PortFailed clears in_flight.
void Broker::Loop::ProbeIfQuiet(Clock::time_point now) {
    if (in_flight.active || !port.IsOpen() || now - last_heard < QUIET_PROBE) return;
    in_flight = {true, SERVICE_ITSELF, probe.header, now};
    SendToBoard(probe.frame.data(), probe.length);
}

// Only while this loop turns and the board answered within the interval.
void Broker::Loop::PetWatchdog(Clock::time_point now) {
    const auto interval = notifier.WatchdogInterval();
    if (!interval || now < next_watchdog) return;
    // Half the interval leaves room for a late turn: with 10 s, a ping is due every 5 s. The time
    // moves on even when the ping is held back, or NextWake would lie in the past and poll() would
    // not sleep.
    next_watchdog = now + *interval / 2;
    // A board silent for a whole interval gets no ping sent for it, so systemd's watchdog can run
    // out although the loop itself still turns.
    if (port.IsOpen() && now - last_heard < *interval) notifier.Watchdog();
}

// ---- The clients ----

void Broker::Loop::AcceptClients() {
    // Accepts until nobody is waiting (EAGAIN). A connection that was aborted in the queue is
    // passed over, not treated as an error.
    for (;;) {
        const int fd = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN) LogLine("cannot accept a client: %s", std::strerror(errno));
            return;
        }
        const auto free = std::find(clients.begin(), clients.end(), nullptr);
        if (free == clients.end()) {
            // Accepted and closed rather than left in the queue, where it would keep the listener
            // readable and poll() from sleeping.
            LogLine("%zu clients already; refusing another", MAX_CLIENTS);
            ::close(fd);
            continue;
        }
        *free = std::make_unique<ClientConnection>(fd, next_client_id++);
        ++client_count;
        state.ClientConnected((*free)->Id(), (*free)->Pid(), (*free)->Uid(), (*free)->Name());
        UpdateStatus();
    }
}

void Broker::Loop::ServeClient(std::size_t slot, short events, Clock::time_point now) {
    ClientConnection& client = *clients[slot];
    if ((events & POLLOUT) && !client.Flush()) {
        Drop(slot, nullptr);
        return;
    }
    if (!(events & (POLLIN | POLLHUP | POLLERR))) return;
    std::array<std::uint8_t, READ_CHUNK> chunk;
    // One read per turn, of at most READ_CHUNK bytes, so a busy client cannot hold up the others;
    // what remains makes poll() report it again. A hang-up or error comes here too and shows as a
    // count of 0 or less.
    const ssize_t count = ::read(client.Fd(), chunk.data(), chunk.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) {
        Drop(slot, nullptr);
        return;
    }
    // The slot is tested before each byte because OnClientByte may drop the client, after which
    // `client` refers to a destroyed object.
    for (ssize_t i = 0; i < count && clients[slot]; ++i)
        OnClientByte(slot, client.Take(chunk[static_cast<std::size_t>(i)], frame, port.IsOpen(), next_ticket, now));
}

// A queued request needs nothing more here, since the next Step dispatches it. One that came while
// the port was closed is finished at once instead of waiting for the port to open.
void Broker::Loop::OnClientByte(std::size_t slot, const Intake& intake) {
    const std::uint64_t id = clients[slot]->Id();
    switch (intake.kind) {
        case IntakeKind::Pending:
        case IntakeKind::Queued: return;
        case IntakeKind::Dropped: state.FrameDropped(id, intake.reason); return;
        case IntakeKind::PortDown: state.RequestFinished(id, RequestResult::PortDown); return;
        case IntakeKind::Flooded: Drop(slot, "it sent more requests than it may have waiting"); return;
    }
}

// The slot may be empty on return, so callers must not use the client afterwards without testing
// it again.
void Broker::Loop::Deliver(std::size_t slot, std::span<const std::uint8_t> bytes) {
    if (!clients[slot]->Send(bytes.data(), bytes.size())) Drop(slot, "it does not read what it is sent");
}

// A client gone, or cut off: its requests in line go with it, and an answer
// still on its way will go to nobody.
void Broker::Loop::Drop(std::size_t slot, const char* cut_off_because) {
    ClientConnection& client = *clients[slot];
    if (cut_off_because)
        LogLine("client %llu (pid %d, %s) cut off: %s", static_cast<unsigned long long>(client.Id()),
                static_cast<int>(client.Pid()), client.Name().c_str(), cut_off_because);
    // Covers the waiting requests only. One already on the wire is finished later, by its answer,
    // its timeout or a port failure, whichever comes first.
    for (; client.Queued() > 0; client.PopFront()) state.RequestFinished(client.Id(), RequestResult::ClientGone);
    state.ClientGone(client.Id(), cut_off_because != nullptr);
    clients[slot].reset();
    --client_count;
    UpdateStatus();
}

// Compares only the front of each line and takes the lowest ticket: fronts 7, 5 and 9 in slots 0,
// 1 and 2 give slot 1. MAX_CLIENTS means that nobody has a request waiting.
std::size_t Broker::Loop::OldestRequest() const {
    std::size_t oldest = MAX_CLIENTS;
    for (std::size_t slot = 0; slot < MAX_CLIENTS; ++slot) {
        const QueuedRequest* front = clients[slot] ? clients[slot]->Front() : nullptr;
        if (front && (oldest == MAX_CLIENTS || front->ticket < clients[oldest]->Front()->ticket)) oldest = slot;
    }
    return oldest;
}

void Broker::Loop::UpdateStatus() {
    std::string text = board_answering ? "board answering" : "board not answering";
    text += "; port " + port.Path() + (port.IsOpen() ? " open" : " closed");
    text += "; " + std::to_string(client_count) + (client_count == 1 ? " client" : " clients");
    notifier.Status(text);
}

// ---- Broker ----

Broker::Broker(BrokerOptions options, ServiceState& state)
    : m_options(std::move(options)), m_loop(std::make_unique<Loop>(m_options, state)) {}

// The thread's function holds a plain pointer to the loop, so it is stopped while the loop is
// still whole.
Broker::~Broker() { m_loop->thread.Stop(); }

// The port is known from the start, so the control socket never reports an
// empty one.
bool Broker::Listen() {
    m_loop->state.SetPort(m_loop->port.Path());
    return m_loop->listener.Listen(m_options.socket_path);
}

// Returns as soon as the thread has started; the serving goes on there. The address of
// `stop_signals` is kept, so it must stay alive until the broker is gone.
bool Broker::Serve(const vrx::runtime::StopSignals& stop_signals) {
    if (!stop_signals.Valid()) {
        LogLine("cannot watch for SIGTERM: %s", std::strerror(stop_signals.Error()));
        return false;
    }
    m_loop->stop_signals = &stop_signals;
    std::string error;
    const bool started = m_loop->thread.Start(
        [loop = m_loop.get()] {
            // An exception ends in Finish(true), which closes the sockets and wakes WaitForStop
            // with a result of 1; without it the main thread could wait for ever.
            try {
                loop->Run();
            } catch (const std::exception& failure) {
                LogLine("the board socket stops: %s", failure.what());
                loop->Finish(true);
            }
        },
        error);
    if (!started) LogLine("cannot serve the board socket: %s", error.c_str());
    return started;
}

// Returns 0 when a stop is asked for, with the loop still serving until the broker is destroyed,
// and 1 when the loop has failed. The condition is tested before sleeping, so an end that came
// before this call is seen as well.
int Broker::WaitForStop() {
    std::unique_lock lock(m_loop->outcome_mutex);
    m_loop->outcome_changed.wait(lock, [this] { return m_loop->stop_asked || m_loop->ended; });
    return m_loop->failed ? 1 : 0;
}

}  // namespace vrxd
