// A manual-reset event: once set it stays set, waking every waiter, until
// reset. Data guarded by the event can be written as it is set and read once
// a wait has seen it, under the same lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vrx::platform {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled) : m_signalled(signalled) {}

    void Set() {
        SetAfter([] {});
    }

    template <class Writer>
    void SetAfter(Writer&& write) {
        {
            std::lock_guard lock(m_mutex);
            write();
            m_signalled = true;
        }
        m_changed.notify_all();
    }

    template <class Writer>
    void ResetAfter(Writer&& write) {
        std::lock_guard lock(m_mutex);
        write();
        m_signalled = false;
    }

    void Reset() {
        ResetAfter([] {});
    }

    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_signalled; });
    }

    template <class Reader>
    decltype(auto) Read(Reader&& read) {
        std::lock_guard lock(m_mutex);
        return read();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled;
};

}  // namespace vrx::platform
