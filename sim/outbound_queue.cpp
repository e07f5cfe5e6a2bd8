/*
 * Writes bytes to a descriptor in order and holds back what it does not take. Send tries at once
 * and hands the remainder to Keep; Flush later resumes from the front. Scheduled output passes
 * through Send when due, so it lines up behind waiting bytes. m_pending_bytes counts the unsent
 * bytes of the waiting chunks only, not scheduled ones.
 */
#include "outbound_queue.h"

#include "pty_endpoint.h"

namespace vrxsim {

void OutboundQueue::Reset() {
    m_pending.clear();
    m_pending_bytes = 0;
    m_scheduled.clear();
}

void OutboundQueue::Send(std::span<const std::uint8_t> bytes, bool byte_by_byte) {
    // While older bytes wait, nothing is written directly, or the new bytes would overtake them.
    const std::size_t sent = m_pending.empty() ? Write(bytes, byte_by_byte) : 0;
    if (sent < bytes.size()) Keep(bytes.subspan(sent), byte_by_byte);
}

void OutboundQueue::SendAt(Clock::time_point due, std::vector<std::uint8_t> bytes, bool byte_by_byte) {
    m_scheduled.emplace(due, Chunk{std::move(bytes), 0, byte_by_byte});
}

void OutboundQueue::Flush() {
    while (!m_pending.empty()) {
        Chunk& chunk = m_pending.front();
        const auto rest = std::span<const std::uint8_t>(chunk.bytes).subspan(chunk.sent);
        const std::size_t sent = Write(rest, chunk.byte_by_byte);
        chunk.sent += sent;
        m_pending_bytes -= sent;
        // A partly written chunk stays in front: with 4 of 10 bytes sent, the next Flush starts at
        // offset 4.
        if (chunk.sent < chunk.bytes.size()) return;
        m_pending.pop_front();
    }
}

void OutboundQueue::ReleaseDue(Clock::time_point now) {
    // The map is sorted by due time, and entries with equal times leave in the order they were
    // added.
    while (!m_scheduled.empty() && m_scheduled.begin()->first <= now) {
        const Chunk chunk = std::move(m_scheduled.begin()->second);
        m_scheduled.erase(m_scheduled.begin());
        Send(chunk.bytes, chunk.byte_by_byte);
    }
}

std::optional<OutboundQueue::Clock::time_point> OutboundQueue::NextDue() const {
    if (m_scheduled.empty()) return std::nullopt;
    return m_scheduled.begin()->first;
}

std::size_t OutboundQueue::Write(std::span<const std::uint8_t> bytes, bool byte_by_byte) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::size_t want = byte_by_byte ? 1 : bytes.size() - sent;
        const long n = WriteSome(m_fd, bytes.data() + sent, want);
        // A line that fails for good takes nothing more; what is left is lost.
        if (n < 0) return bytes.size();
        if (n == 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

void OutboundQueue::Keep(std::span<const std::uint8_t> rest, bool byte_by_byte) {
    // Output that does not fit is dropped whole, not shortened; reaching the limit exactly is
    // allowed.
    if (m_pending_bytes + rest.size() > MAX_PENDING_BYTES) return;
    m_pending.push_back(Chunk{std::vector<std::uint8_t>(rest.begin(), rest.end()), 0, byte_by_byte});
    m_pending_bytes += rest.size();
}

}  // namespace vrxsim
