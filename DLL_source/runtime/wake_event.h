// The one way in this tree to wake a thread that sleeps in poll(): an
// eventfd. A signal stays until it is drained, so one given before the sleep
// is not lost; several before a drain count as one.
#pragma once

namespace vrx::runtime {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Valid() const { return m_fd >= 0; }
    // Readable while signalled, for a poll() that watches more than the wake.
    int Fd() const { return m_fd; }
    // From any thread, and from a signal handler.
    void Signal() const noexcept;
    void Drain() const noexcept;
    // Sleeps until signalled, at most `timeout_ms` unless that is negative;
    // true when signalled. The signal stays.
    bool WaitFor(int timeout_ms) const;

private:
    int m_fd;
};

}  // namespace vrx::runtime
