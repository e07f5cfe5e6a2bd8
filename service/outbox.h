// The offline buffer of the fleet's event messages: a SQLite database (WAL,
// synchronous=FULL) where a message is committed before anything tries to
// send it, and removed only once the broker acknowledged it. Bounded by
// count and by age; what the bounds push out is counted in one loss report at
// the head of the queue, where the lost messages were.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vrxd {

class Outbox {
public:
    using Clock = std::chrono::system_clock;

    struct Limits {
        std::int64_t max_messages = 100000;
        std::chrono::seconds max_age{30L * 86400};
    };

    struct Message {
        std::int64_t id = 0;
        Clock::time_point created;
        std::string payload;         // empty for a loss report
        std::uint64_t lost = 0;      // a loss report: how many messages the bounds pushed out
        bool maybe_sent = false;     // handed to the broker before, acknowledgement unknown
    };

    struct Depth {
        std::uint64_t messages = 0;
        std::optional<Clock::time_point> oldest;
    };

    // Opens (or makes) the database; empty with `error` set when it cannot.
    static std::unique_ptr<Outbox> Open(const std::string& path, Limits limits, std::string& error);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    struct NewMessage {
        std::string payload;
        Clock::time_point created;
    };

    // Commits the messages in one transaction, so with one sync of the disk
    // for all (durable when this returns true), then applies the bounds.
    bool AddAll(std::span<const NewMessage> messages, std::string& error);
    bool Add(std::string_view payload, Clock::time_point created, std::string& error);

    // Up to `count` of the oldest messages after `after_id`, each marked as
    // maybe sent (committed) before it is returned: a crash between sending and
    // the acknowledgement leaves the mark, so the next sending says `dup`.
    std::vector<Message> TakeForSending(std::int64_t after_id, std::size_t count);

    // Removes acknowledged messages.
    bool Remove(std::span<const std::int64_t> ids);

    // Drops the messages older than the age bound at `now` (also done on
    // every Add); the loss reports stay, they are few and carry the count.
    void ApplyAgeBound(Clock::time_point now);

    Depth CurrentDepth() const;
    std::uint64_t LostSinceOpen() const;

private:
    Outbox(sqlite3* db, Limits limits);
    bool Execute(const char* sql) const;
    bool DropOldest(std::string_view condition, std::int64_t parameter);

    sqlite3* m_db;
    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::uint64_t m_lost = 0;
};

}  // namespace vrxd
