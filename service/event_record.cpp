#include "event_record.h"

namespace vrxd {

std::string_view RecordKindName(RecordKind kind) { return kind == RecordKind::Event ? "event" : "action"; }

void EventRecord::Add(RecordKind kind, std::string text, RecordDetail detail) {
    RecordEntry entry{std::chrono::system_clock::now(), kind, std::move(text), std::move(detail)};
    for (const Listener& listener : m_listeners) listener(entry);
    if (m_capacity == 0) return;
    std::lock_guard lock(m_mutex);
    if (m_entries.size() == m_capacity) m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

void EventRecord::AddListener(Listener listener) { m_listeners.push_back(std::move(listener)); }

std::vector<RecordEntry> EventRecord::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

}  // namespace vrxd
