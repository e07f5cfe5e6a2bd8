// The last events and actions of the power policy, newest last, for the
// service's status. Written by the policy, read from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrxd {

enum class RecordKind { Event, Action };
std::string_view RecordKindName(RecordKind kind);  // "event", "action"

// A setting of the service's profile that the board held otherwise.
struct ProfileDrift {
    std::string setting;  // the tool's name: "fan-mode"
    std::string board;    // as the tool shows values: "smart"
    std::string profile;  // "manual"
    bool corrected = false;
};

// What an entry is, for the fleet's messages and counters.
struct RecordDetail {
    std::string name;             // "sleep_key", "alarm", "ignition_off", "ignition_on", "action", "profile_drift"
    unsigned int alarm_code = 0;  // an alarm's raw code
    std::string action;           // an action's name ("poweroff")
    std::string reason;           // why the action ("the sleep key")
    std::optional<ProfileDrift> drift{};
};

struct RecordEntry {
    std::chrono::system_clock::time_point when;
    RecordKind kind = RecordKind::Event;
    std::string text;  // "Sleep Key", "Lower voltage", "ignition off", "poweroff: ignition off for 10 s"
    RecordDetail detail;
};

class EventRecord {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 32;
    explicit EventRecord(std::size_t capacity = DEFAULT_CAPACITY) : m_capacity(capacity) {}

    void Add(RecordKind kind, std::string text, RecordDetail detail = {});
    std::vector<RecordEntry> Snapshot() const;

    // Called with every entry as it is added, in order, on the adding thread
    // (the fleet's telemetry); add listeners before the policy starts.
    using Listener = std::function<void(const RecordEntry& entry)>;
    void AddListener(Listener listener);

private:
    const std::size_t m_capacity;
    std::vector<Listener> m_listeners;
    mutable std::mutex m_mutex;
    std::deque<RecordEntry> m_entries;
};

}  // namespace vrxd
