// The events, actions and decisions of the power policy, newest last, for the
// service's status and history. Written by the policy and the profile keeper,
// read from any thread.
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

#include "policy_log.h"
#include "policy_status.h"

namespace vrxd {

class PolicyStore;

// Event: the board's (sleep key, alarm, ignition); Action: what the policy
// asked logind for; Decision: a pending action scheduled, cancelled or
// resumed; ProfileDrift: a setting the board held otherwise than the profile;
// Service: the service's start and stop; Module: a module switched off in
// its stage after the ignition went off, or on again with the ignition.
enum class RecordKind { Event, Action, Decision, ProfileDrift, Service, Module };
// "event", "action", "decision", "profile_drift", "service", "module"
std::string_view RecordKindName(RecordKind kind);
std::optional<RecordKind> RecordKindNamed(std::string_view name);

// A setting of the service's profile that the board held otherwise.
struct ProfileDrift {
    std::string setting;  // the tool's name: "fan-mode"
    std::string board;    // as the tool shows values: "smart"
    std::string profile;  // "manual"
    bool corrected = false;
};

// What an entry is, for the fleet's messages and counters and the bus.
struct RecordDetail {
    // Event: "sleep_key", "alarm", "ignition_off", "ignition_on", "keep_awake"; Action: "action";
    // ProfileDrift: "profile_drift"; Decision: "scheduled", "cancelled", "resumed";
    // Service: "service_start", "service_stop"; Module: "module_off", "module_on".
    std::string name{};
    unsigned int alarm_code = 0;  // an alarm's raw code
    std::string action{};         // an action's name ("poweroff")
    std::string reason{};         // why the action ("the sleep key")
    std::optional<ProfileDrift> drift{};
    std::optional<std::chrono::system_clock::time_point> deadline{};  // a decision's: when the action is due
    std::optional<KeepAwakeHolder> holder{};                         // keep_awake: who holds the action back
};

struct RecordEntry {
    std::chrono::system_clock::time_point when;
    RecordKind kind = RecordKind::Event;
    std::string text;  // "Sleep Key", "Lower voltage", "ignition off", "poweroff: ignition off for 10 s"
    RecordDetail detail;
};

class EventRecord {
public:
    static constexpr std::size_t SHOWN = 32;  // the status's last entries
    // The history's bounds: the last KEPT entries, none older than KEPT_FOR.
    static constexpr std::size_t KEPT = 1000;
    static constexpr std::chrono::hours KEPT_FOR{24 * 90};

    // From now on every entry is kept in `store` too, after the ones it
    // already holds; a failure to keep one is logged. Before the first entry.
    void Keep(PolicyStore& store, PolicyLog log);

    void Add(RecordKind kind, std::string text, RecordDetail detail = {});
    // The last SHOWN entries, oldest first.
    std::vector<RecordEntry> Snapshot() const;
    // The last `limit` entries from `since` on, oldest first, within the history's bounds.
    std::vector<RecordEntry> History(std::size_t limit,
                                     std::optional<std::chrono::system_clock::time_point> since = std::nullopt) const;

    // Called with every entry of every kind as it is added, in order, on the
    // adding thread (the fleet's telemetry, the bus); add listeners before the
    // policy starts.
    using Listener = std::function<void(const RecordEntry& entry)>;
    void AddListener(Listener listener);

private:
    std::vector<Listener> m_listeners;
    PolicyStore* m_store = nullptr;
    PolicyLog m_log;
    mutable std::mutex m_mutex;
    std::deque<RecordEntry> m_entries;
};

}  // namespace vrxd
