// Board events handed from the library's callback threads to the main thread.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

namespace vrxctl {

struct BoardEvent {
    enum class Kind { SleepKey, Alarm };
    Kind kind = Kind::SleepKey;
    unsigned int alarm_code = 0;
    std::chrono::system_clock::time_point when;
};

class EventQueue {
public:
    void Push(const BoardEvent& event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }

    std::vector<BoardEvent> TakeAll() {
        std::lock_guard lock(m_mutex);
        std::vector<BoardEvent> taken(m_events.begin(), m_events.end());
        m_events.clear();
        return taken;
    }

private:
    std::mutex m_mutex;
    std::deque<BoardEvent> m_events;
};

}  // namespace vrxctl
