// The last events and actions of the power policy, newest last, for the
// service's status. Written by the policy, read from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vrxd {

enum class RecordKind { Event, Action };
std::string_view RecordKindName(RecordKind kind);  // "event", "action"

struct RecordEntry {
    std::chrono::system_clock::time_point when;
    RecordKind kind = RecordKind::Event;
    std::string text;  // "Sleep Key", "Lower voltage", "ignition off", "poweroff: ignition off for 10 s"
};

class EventRecord {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 32;
    explicit EventRecord(std::size_t capacity = DEFAULT_CAPACITY) : m_capacity(capacity) {}

    void Add(RecordKind kind, std::string text);
    std::vector<RecordEntry> Snapshot() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::deque<RecordEntry> m_entries;
};

}  // namespace vrxd
