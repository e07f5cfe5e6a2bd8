// A self-pipe: other threads and signal handlers wake the main thread by
// writing one byte; the main thread sleeps in poll() until one comes.
#pragma once

namespace vrxctl {

class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool Valid() const { return m_read_end >= 0; }
    // Async-signal-safe.
    void Wake() const noexcept;
    // Blocks until woken, or at most `timeout_ms` when that is not negative,
    // then empties the pipe.
    void WaitAndDrain(int timeout_ms = -1) const;
    int WriteEnd() const { return m_write_end; }

private:
    int m_read_end = -1;
    int m_write_end = -1;
};

}  // namespace vrxctl
