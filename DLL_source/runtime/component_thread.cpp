#include "component_thread.h"

#include <algorithm>
#include <climits>
#include <system_error>

namespace vrx::runtime {

ComponentThread::~ComponentThread() { Stop(); }

bool ComponentThread::Start(std::function<void()> body, std::string& error) {
    if (m_thread.joinable()) {
        error = "it runs already";
        return false;
    }
    if (!m_wake.Valid()) {
        error = "cannot make its wake event";
        return false;
    }
    m_stopping = false;
    m_wake.Drain();
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error& failure) {
        error = failure.what();
        return false;
    }
    return true;
}

void ComponentThread::RequestStop() {
    m_stopping = true;
    m_wake.Signal();
}

void ComponentThread::Stop() {
    if (!m_thread.joinable()) return;
    RequestStop();
    m_thread.join();
}

bool ComponentThread::SleepUntil(Clock::time_point deadline) {
    if (Stopping()) return false;
    if (m_wake.WaitFor(deadline == Clock::time_point::max() ? -1 : PollTimeout(deadline))) m_wake.Drain();
    return !Stopping();
}

void ComponentThread::TakeWake(const pollfd& slot) const {
    if (slot.revents & POLLIN) m_wake.Drain();
}

int PollTimeout(ComponentThread::Clock::time_point deadline) {
    const auto now = ComponentThread::Clock::now();
    if (deadline <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

}  // namespace vrx::runtime
