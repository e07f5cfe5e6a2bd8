#include "event_record.h"

#include <algorithm>
#include <array>

#include "policy_store.h"

namespace vrxd {
namespace {

constexpr std::array<std::string_view, 6> KIND_NAMES{"event", "action", "decision", "profile_drift", "service", "module"};

}  // namespace

std::string_view RecordKindName(RecordKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)]; }

std::optional<RecordKind> RecordKindNamed(std::string_view name) {
    const auto found = std::find(KIND_NAMES.begin(), KIND_NAMES.end(), name);
    if (found == KIND_NAMES.end()) return std::nullopt;
    return static_cast<RecordKind>(found - KIND_NAMES.begin());
}

void EventRecord::Keep(PolicyStore& store, PolicyLog log) {
    std::vector<RecordEntry> kept = store.Entries();
    std::lock_guard lock(m_mutex);
    m_entries.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    m_store = &store;
    m_log = std::move(log);
}

void EventRecord::Add(RecordKind kind, std::string text, RecordDetail detail) {
    RecordEntry entry{std::chrono::system_clock::now(), kind, std::move(text), std::move(detail)};
    for (const Listener& listener : m_listeners) listener(entry);
    std::lock_guard lock(m_mutex);
    if (std::string error; m_store && !m_store->Append(entry, error)) {
        m_log.Write("record: cannot keep \"" + entry.text + "\" across a restart: " + error);
    }
    if (m_entries.size() == KEPT) m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

void EventRecord::AddListener(Listener listener) { m_listeners.push_back(std::move(listener)); }

std::vector<RecordEntry> EventRecord::Snapshot() const {
    std::lock_guard lock(m_mutex);
    const std::size_t shown = std::min(m_entries.size(), SHOWN);
    return {m_entries.end() - static_cast<std::ptrdiff_t>(shown), m_entries.end()};
}

std::vector<RecordEntry> EventRecord::History(std::size_t limit,
                                              std::optional<std::chrono::system_clock::time_point> since) const {
    const auto oldest = std::max(since.value_or(std::chrono::system_clock::time_point::min()),
                                 std::chrono::system_clock::now() - KEPT_FOR);
    std::lock_guard lock(m_mutex);
    const auto first = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const RecordEntry& entry) { return entry.when >= oldest; });
    const auto count = std::min<std::size_t>(limit, static_cast<std::size_t>(m_entries.end() - first));
    return {m_entries.end() - static_cast<std::ptrdiff_t>(count), m_entries.end()};
}

}  // namespace vrxd
