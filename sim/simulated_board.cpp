/*
 * Runs a board on a pseudo-terminal with one IO thread that polls the port and a wake descriptor.
 * Host bytes go through the frame cutter to HandleRequest, which records the request, asks the
 * emulator for an answer, applies an injected fault if there is one and hands the frame to the
 * outbound queue. Other threads share the board, the faults and the request list under m_mutex,
 * and pass their own traffic to the IO thread through m_outbox and a wake. The port is opened
 * before that thread starts and closed after it is stopped.
 */
#include "simulated_board.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>

#include "board.h"
#include "component_thread.h"
#include "fault_table.h"
#include "frame_cutter.h"
#include "mcu_emulator.h"
#include "message_framing.h"
#include "outbound_queue.h"
#include "pty_endpoint.h"
#include "state_file.h"

namespace vrxsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t SMALLEST_REQUEST = 4;  // group, kind, command, CRC
constexpr std::size_t READ_CHUNK = 4096;

// Every 0xF0 in a decoded body opens an escape pair.
std::size_t MessageLength(std::span<const std::uint8_t> body) {
    // Such a pair is two bytes for one message byte, so a body of 5 bytes holding one 0xF0 counts
    // as 4.
    return body.size() - static_cast<std::size_t>(std::count(body.begin(), body.end(), vrx::FRAME_ESCAPE));
}

// Rounds up, so poll does not return just before the due time and spin on a zero timeout: 0.4 ms
// becomes 1. The cap keeps the value within int; a wait of 90 s becomes 60 s, after which the loop
// works out the remainder.
int MillisecondsUntil(Clock::time_point now, Clock::time_point due) {
    if (due <= now) return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<long long>(wait, 60'000));
}

}  // namespace

// Members are initialised in declaration order, and m_state_file, m_board and m_emulator are built
// from members above them, so their order must be kept.
struct SimulatedBoard::Impl {
    explicit Impl(Options options);

    bool Start();
    void Stop();
    void Run();
    bool RunOnce();  // false: the board stops answering
    int PollTimeout(Clock::time_point now) const;
    void ReadFromHost();
    void HandleRequest(std::span<const std::uint8_t> body);
    void SendAnswer(const std::optional<Fault>& fault);
    void TakeOutbox();
    void StepScenario(Clock::time_point now);
    void Post(std::vector<std::uint8_t> bytes);

    const Options m_options;
    const StateFile m_state_file;

    // Guards everything below up to the IO thread's own state.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_requests_arrived;
    Board m_board;
    McuEmulator m_emulator;
    FaultTable m_faults;
    std::vector<ReceivedRequest> m_requests;
    std::vector<std::vector<std::uint8_t>> m_outbox;  // posted by other threads
    bool m_running = false;

    // Serialises Start and Stop. It is taken before m_mutex and not by the IO thread, so Stop can
    // hold it while that thread finishes its work.
    std::mutex m_lifecycle;
    std::string m_port_path;  // kept after Stop, replaced by the next Start
    PtyEndpoint m_pty;
    vrx::runtime::ComponentThread m_io;

    // The IO thread's own state.
    vrx::FrameCutter m_cutter;
    OutboundQueue m_outbound;
    vrx::DecodedFrame m_decoded;
    Message m_request;
    Message m_answer;
    std::vector<std::uint8_t> m_wire;
    // Empty while no scenario is being timed.
    std::optional<Clock::time_point> m_next_scenario_step;
};

// The save callback captures `this`, so Impl must not move; SimulatedBoard keeps it on the heap.
// Load falls back to the defaults, so the board gets a full set of settings whatever the file
// holds.
SimulatedBoard::Impl::Impl(Options options)
    : m_options(std::move(options)),
      m_state_file(m_options.state_file),
      m_board(m_options.drift, m_options.seed),
      m_emulator(m_board, [this](const Board& board) { return m_state_file.Save(board.Settings()); }) {
    m_board.RestoreSettings(m_state_file.Load());
}

bool SimulatedBoard::Impl::Start() {
    std::lock_guard lifecycle(m_lifecycle);
    if (m_io.Running()) return true;
    std::string error;
    if (!m_pty.Open(error)) {
        std::cerr << "vrx4620-sim: " << error << '\n';
        return false;
    }
    // Copied because closing the endpoint clears its own path.
    m_port_path = m_pty.SlavePath();
    // The queue, a half-read frame and the scenario timer belong to the previous terminal. They
    // are reset before the thread starts because it uses them without a lock.
    m_outbound.Reset();
    m_outbound.SetFd(m_pty.Master());
    m_cutter.Reset();
    m_next_scenario_step.reset();
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
    }
    // m_running is already true here, so Post accepts traffic as soon as the thread runs; a failed
    // start takes it back.
    if (!m_io.Start([this] { Run(); }, error)) {
        std::cerr << "vrx4620-sim: the board cannot answer: " << error << '\n';
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_pty.Close();
        return false;
    }
    return true;
}

void SimulatedBoard::Impl::Stop() {
    std::lock_guard lifecycle(m_lifecycle);
    if (!m_io.Running()) return;
    // The thread goes first because it polls and reads the descriptors that are closed below.
    m_io.Stop();
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        // Bytes posted after the thread's last turn would otherwise be sent to the next host after
        // a restart.
        m_outbox.clear();
    }
    m_pty.Close();
}

// Exceptions end the loop with a message here instead of leaving the thread function.
void SimulatedBoard::Impl::Run() {
    try {
        while (!m_io.Stopping() && RunOnce()) {
        }
    } catch (const std::exception& e) {
        std::cerr << "vrx4620-sim: the board stopped answering: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "vrx4620-sim: the board stopped answering\n";
    }
}

bool SimulatedBoard::Impl::RunOnce() {
    // POLLOUT is asked for only while output is pending; an idle master is normally writable, and
    // poll would return at once on every turn.
    const short master_events = static_cast<short>(POLLIN | (m_outbound.HasPending() ? POLLOUT : 0));
    pollfd fds[2] = {{m_pty.Master(), master_events, 0}, m_io.WakeSlot()};
    // A signal is no failure: the turn goes on without master events and still serves whatever is
    // due.
    if (::poll(fds, 2, PollTimeout(Clock::now())) < 0 && errno != EINTR) {
        std::cerr << "vrx4620-sim: poll: " << std::strerror(errno) << '\n';
        return false;
    }
    // Comes before the steps that may write to the host in this turn.
    m_pty.SuppressEcho();
    if (fds[1].revents & POLLIN) {
        m_io.TakeWake(fds[1]);
        TakeOutbox();
    }
    if (fds[0].revents & POLLIN) ReadFromHost();
    if (fds[0].revents & POLLOUT) m_outbound.Flush();
    // Read again after the wait and the request handling, so that time counts towards what is due.
    const auto now = Clock::now();
    m_outbound.ReleaseDue(now);
    StepScenario(now);
    return true;
}

// Takes the earlier of the next delayed output and the next scenario step: 80 ms and 30 ms give
// 30. With neither, -1 lets poll wait until there is traffic or a wake.
int SimulatedBoard::Impl::PollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> due = m_outbound.NextDue();
    if (m_next_scenario_step && (!due || *m_next_scenario_step < *due)) due = m_next_scenario_step;
    return due ? MillisecondsUntil(now, *due) : -1;
}

// Reads one chunk per turn; bytes left over make the next poll return at once. The cutter keeps
// its state between reads, so a frame may span chunks, and one chunk may hold several requests,
// handled in order.
void SimulatedBoard::Impl::ReadFromHost() {
    std::uint8_t bytes[READ_CHUNK];
    const long n = ReadSome(m_pty.Master(), bytes, sizeof bytes);
    if (n <= 0) return;
    for (long i = 0; i < n; ++i)
        if (m_cutter.Feed(bytes[i], m_decoded) == vrx::FRAME_OK) HandleRequest(m_cutter.Body());
}

// Records the request, then answers it. A message of three bytes decodes (its
// command doubles as its CRC) but is no request: it is dropped.
void SimulatedBoard::Impl::HandleRequest(std::span<const std::uint8_t> body) {
    if (MessageLength(body) < SMALLEST_REQUEST) return;
    m_request.group = m_decoded.group;
    m_request.kind = m_decoded.kind;
    m_request.command = m_decoded.command;
    m_request.payload.assign(m_decoded.payload, m_decoded.payload + m_decoded.payload_length);

    ReceivedRequest record{m_request.group, m_request.kind, m_request.command, m_request.payload, {},
                           std::chrono::steady_clock::now()};
    // The body is still escaped but lacks its two delimiters, so adding them restores the frame as
    // it was on the wire.
    record.frame.reserve(body.size() + 2);
    record.frame.push_back(vrx::FRAME_START);
    record.frame.insert(record.frame.end(), body.begin(), body.end());
    record.frame.push_back(vrx::FRAME_END);

    bool answered = false;
    std::optional<Fault> fault;
    {
        // Recording and answering share one lock, so a thread that sees the request also sees the
        // board as the request left it.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(record));
        answered = m_emulator.Answer(m_request, m_answer);
        // A request the emulator leaves unanswered does not consult the fault table.
        if (answered) fault = m_faults.Take(m_request.kind, m_request.command);
    }
    // Waiters are told before the answer is sent, so WaitForRequests can return before the host
    // has its answer.
    m_requests_arrived.notify_all();
    if (answered && !(fault && fault->no_answer)) SendAnswer(fault);
}

void SimulatedBoard::Impl::SendAnswer(const std::optional<Fault>& fault) {
    if (!fault) {
        m_wire.clear();
        AppendFrame(m_answer, false, m_wire);
        m_outbound.Send(m_wire, false);
        return;
    }
    // The message is bent before it is framed, and the garbage goes in first because AppendFrame
    // adds to the end.
    BendAnswer(*fault, m_answer);
    std::vector<std::uint8_t> wire = fault->garbage_before;
    AppendFrame(m_answer, fault->bad_crc, wire);
    if (fault->delay.count() > 0) {
        // Queued with a due time instead of sleeping, so the thread goes on serving requests
        // during the delay.
        m_outbound.SendAt(Clock::now() + fault->delay, std::move(wire), fault->byte_by_byte);
    } else {
        m_outbound.Send(wire, fault->byte_by_byte);
    }
}

void SimulatedBoard::Impl::TakeOutbox() {
    std::vector<std::vector<std::uint8_t>> outbox;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that other threads are not blocked while the bytes are sent.
        outbox.swap(m_outbox);
    }
    for (const auto& bytes : outbox) m_outbound.Send(bytes, false);
}

// Called on every turn, but advances the scenario only when a step is due. The first turn that
// finds it running just sets the timer, so the first step comes one SCENARIO_STEP later.
void SimulatedBoard::Impl::StepScenario(Clock::time_point now) {
    std::uint8_t alarms = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_board.ScenarioRunning()) {
            m_next_scenario_step.reset();
            return;
        }
        if (!m_next_scenario_step) {
            m_next_scenario_step = now + Board::SCENARIO_STEP;
            return;
        }
        if (now < *m_next_scenario_step) return;
        // Counted from now and not from the missed due time, so a late turn does not cause a burst
        // of steps.
        m_next_scenario_step = now + Board::SCENARIO_STEP;
        alarms = m_board.StepScenario();
    }
    // Sends one event per set bit: alarms 0x05 gives payloads 0x01 and 0x04. Shifting 0x80 leaves
    // 0 after the cast, which ends the loop.
    for (std::uint8_t bit = 1; bit != 0; bit = static_cast<std::uint8_t>(bit << 1)) {
        if (!(alarms & bit)) continue;
        m_wire.clear();
        AppendFrame(Message{vrx::GROUP_MAIN, vrx::KIND_EVENT, vrx::EVENT_SYSTEM_ALARM, {bit}}, false, m_wire);
        m_outbound.Send(m_wire, false);
    }
}

// Drops the bytes when the board is not running. The wake follows the unlock because the IO thread
// needs the same mutex to collect them.
void SimulatedBoard::Impl::Post(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running) return;
        m_outbox.push_back(std::move(bytes));
    }
    m_io.Wake();
}

SimulatedBoard::SimulatedBoard(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The IO thread works on Impl, so it is stopped before impl_ is released.
SimulatedBoard::~SimulatedBoard() { Stop(); }

bool SimulatedBoard::Start() { return impl_->Start(); }

void SimulatedBoard::Stop() { impl_->Stop(); }

const std::string& SimulatedBoard::PortPath() const { return impl_->m_port_path; }

void SimulatedBoard::InjectFault(std::uint8_t kind, std::uint8_t command, Fault fault) {
    std::lock_guard lock(impl_->m_mutex);
    impl_->m_faults.Inject(kind, command, std::move(fault));
}

void SimulatedBoard::ClearFaults() {
    std::lock_guard lock(impl_->m_mutex);
    impl_->m_faults.Clear();
}

void SimulatedBoard::SendEvent(std::uint8_t command, const std::vector<std::uint8_t>& payload) {
    // A local buffer, because m_wire belongs to the IO thread.
    std::vector<std::uint8_t> frame;
    AppendFrame(Message{vrx::GROUP_MAIN, vrx::KIND_EVENT, command, payload}, false, frame);
    impl_->Post(std::move(frame));
}

void SimulatedBoard::SendRaw(const std::vector<std::uint8_t>& bytes) { impl_->Post(bytes); }

std::vector<ReceivedRequest> SimulatedBoard::Requests() const {
    std::lock_guard lock(impl_->m_mutex);
    return impl_->m_requests;
}

std::size_t SimulatedBoard::RequestCount() const {
    std::lock_guard lock(impl_->m_mutex);
    return impl_->m_requests.size();
}

void SimulatedBoard::ClearRequests() {
    std::lock_guard lock(impl_->m_mutex);
    impl_->m_requests.clear();
}

// Counts requests since the last ClearRequests, returns at once if enough are there already, and
// gives false on a timeout.
bool SimulatedBoard::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->m_mutex);
    return impl_->m_requests_arrived.wait_for(lock, timeout, [&] { return impl_->m_requests.size() >= count; });
}

// The IO thread is woken afterwards: the action may have started the scenario.
void SimulatedBoard::WithBoard(const std::function<void(Board&)>& action) {
    {
        std::lock_guard lock(impl_->m_mutex);
        // The mutex is not recursive, so `action` must not call methods that lock it, such as
        // Requests; requests also wait until it returns.
        action(impl_->m_board);
    }
    impl_->m_io.Wake();
}

}  // namespace vrxsim
