// The thread of one of a program's components. Its owner starts it and stops
// it; its body does its work, sleeps until there is more (another thread's
// Wake), its own deadline or the stop, and returns once Stopping() says so.
// A wake that comes while the body works is kept for its next sleep, so none
// is lost, and the stop always ends a sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <poll.h>

#include "wake_event.h"

namespace vrx::runtime {

class ComponentThread {
public:
    using Clock = std::chrono::steady_clock;

    ComponentThread() = default;
    // Stops the thread.
    ~ComponentThread();
    ComponentThread(const ComponentThread&) = delete;
    ComponentThread& operator=(const ComponentThread&) = delete;

    // Runs `body` on a thread of its own. False, with why in `error`, when no
    // thread could start, or one runs already.
    bool Start(std::function<void()> body, std::string& error);
    // Whether it was started and not yet stopped: for its owner.
    bool Running() const { return m_thread.joinable(); }
    // Tells the body to stop and wakes it, without waiting.
    void RequestStop();
    // RequestStop, then waits for the body's end; nothing when not running.
    // Never from the body itself.
    void Stop();

    // From any thread: the body has work.
    void Wake() const { m_wake.Signal(); }

    // For the body.
    bool Stopping() const { return m_stopping.load(); }
    // Sleeps until woken, asked to stop, or `deadline`; false when it is to stop.
    bool SleepUntil(Clock::time_point deadline);
    bool SleepFor(std::chrono::milliseconds pause) { return SleepUntil(Clock::now() + pause); }
    bool Sleep() { return SleepUntil(Clock::time_point::max()); }
    // For a body that sleeps in its own poll(), on descriptors besides the
    // wake: the wake's slot, and after the poll TakeWake, which drains it.
    pollfd WakeSlot() const { return {m_wake.Fd(), POLLIN, 0}; }
    void TakeWake(const pollfd& slot) const;

private:
    WakeEvent m_wake;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// Milliseconds until `deadline` for poll(): never negative, at most what an
// int holds.
int PollTimeout(ComponentThread::Clock::time_point deadline);

}  // namespace vrx::runtime
