// What the board writes to the line, in order: bytes go out at once when the
// line takes them, the rest waits for the line to drain; answers that are due
// later wait in a timer queue without holding up the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vrxsim {

class OutboundQueue {
public:
    using Clock = std::chrono::steady_clock;
    // Beyond this the host is not reading; more output is dropped.
    static constexpr std::size_t MAX_PENDING_BYTES = 1 << 20;

    void SetFd(int fd) { m_fd = fd; }
    void Reset();

    // `byte_by_byte`: one write() per byte.
    void Send(std::span<const std::uint8_t> bytes, bool byte_by_byte);
    void SendAt(Clock::time_point due, std::vector<std::uint8_t> bytes, bool byte_by_byte);

    // Writes what waits for the line; call when the line takes more.
    void Flush();
    // Sends the scheduled output that is due by `now`.
    void ReleaseDue(Clock::time_point now);

    bool HasPending() const { return !m_pending.empty(); }
    std::optional<Clock::time_point> NextDue() const;

private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        bool byte_by_byte = false;
    };

    // Writes from the start of `bytes`; returns how many went out.
    std::size_t Write(std::span<const std::uint8_t> bytes, bool byte_by_byte);
    void Keep(std::span<const std::uint8_t> rest, bool byte_by_byte);

    int m_fd = -1;
    std::deque<Chunk> m_pending;
    std::size_t m_pending_bytes = 0;
    std::multimap<Clock::time_point, Chunk> m_scheduled;
};

}  // namespace vrxsim
