#include "outbox.h"

#include <sqlite3.h>

#include "sqlite_statement.h"

namespace vrxd {
namespace {

std::int64_t Microseconds(Outbox::Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
}

Outbox::Clock::time_point FromMicroseconds(std::int64_t microseconds) {
    return Outbox::Clock::time_point(std::chrono::duration_cast<Outbox::Clock::duration>(
        std::chrono::microseconds(microseconds)));
}

// A committed row must survive a power cut: in WAL mode synchronous=NORMAL
// syncs only at checkpoints, so the last commits could vanish; FULL syncs the
// log at every commit. AUTOINCREMENT keeps ids rising even when the table
// empties, so "after this id" always means "newer".
constexpr const char* SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS outbox("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  created_us INTEGER NOT NULL,"
    "  payload TEXT NOT NULL,"
    "  lost INTEGER NOT NULL DEFAULT 0,"
    "  maybe_sent INTEGER NOT NULL DEFAULT 0);"
    // The loss reports are few: counting them must not read every row.
    "CREATE INDEX IF NOT EXISTS outbox_reports ON outbox(id) WHERE lost > 0;";

}  // namespace

std::unique_ptr<Outbox> Outbox::Open(const std::string& path, Limits limits, std::string& error) {
    sqlite3* db = OpenWithSchema(path, SCHEMA, "the outbox", error);
    if (!db) return nullptr;
    return std::unique_ptr<Outbox>(new Outbox(db, limits));
}

Outbox::Outbox(sqlite3* db, Limits limits) : m_db(db), m_limits(limits) {}

Outbox::~Outbox() { sqlite3_close(m_db); }

bool Outbox::Execute(const char* sql) const { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Outbox::Add(std::string_view payload, Clock::time_point created, std::string& error) {
    const NewMessage message{std::string(payload), created};
    return AddAll({&message, 1}, error);
}

bool Outbox::AddAll(std::span<const NewMessage> messages, std::string& error) {
    std::lock_guard lock(m_mutex);
    if (!Execute("BEGIN IMMEDIATE")) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    Statement insert(m_db, "INSERT INTO outbox(created_us, payload) VALUES(?, ?)");
    for (const NewMessage& message : messages) {
        if (!insert.Valid() || !insert.Bind(1, Microseconds(message.created)).Bind(2, message.payload).Run()) {
            error = sqlite3_errmsg(m_db);
            Execute("ROLLBACK");
            return false;
        }
        insert.Reset();
    }
    if (!Execute("COMMIT")) {
        error = sqlite3_errmsg(m_db);
        Execute("ROLLBACK");
        return false;
    }
    // Beyond the bounds: the oldest events past the count, then the too old.
    Statement count(m_db, "SELECT (SELECT count(*) FROM outbox) - (SELECT count(*) FROM outbox WHERE lost > 0)");
    const std::int64_t events = count.Step() == SQLITE_ROW ? count.Integer(0) : 0;
    if (events > m_limits.max_messages) {
        DropOldest("lost = 0 ORDER BY id LIMIT ?", events - m_limits.max_messages);
    }
    DropOldest("created_us < ? AND lost = 0", Microseconds(Clock::now() - m_limits.max_age));
    return true;
}

void Outbox::ApplyAgeBound(Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    DropOldest("created_us < ? AND lost = 0", Microseconds(now - m_limits.max_age));
}

// Deletes the rows `condition` selects (the oldest) and adds their count to
// the loss report at the head of the queue, or puts a new one there.
bool Outbox::DropOldest(std::string_view condition, std::int64_t parameter) {
    const std::string select = "SELECT id, lost FROM outbox WHERE " + std::string(condition);
    Statement victims(m_db, select.c_str());
    victims.Bind(1, parameter);
    std::vector<std::int64_t> ids;
    std::uint64_t lost = 0;
    std::uint64_t events = 0;
    while (victims.Step() == SQLITE_ROW) {
        ids.push_back(victims.Integer(0));
        const std::int64_t reported = victims.Integer(1);
        lost += reported > 0 ? static_cast<std::uint64_t>(reported) : 1;
        events += reported > 0 ? 0 : 1;
    }
    if (ids.empty()) return true;

    if (!Execute("BEGIN IMMEDIATE")) return false;
    Statement remove(m_db, "DELETE FROM outbox WHERE id = ?");
    for (std::int64_t id : ids) {
        remove.Bind(1, id).Run();
        remove.Reset();
    }
    Statement head(m_db, "SELECT id, lost, maybe_sent FROM outbox ORDER BY id LIMIT 1");
    const bool head_is_unsent_report = head.Step() == SQLITE_ROW && head.Integer(1) > 0 && head.Integer(2) == 0;
    bool stored;
    if (head_is_unsent_report) {
        Statement grow(m_db, "UPDATE outbox SET lost = lost + ? WHERE id = ?");
        stored = grow.Bind(1, static_cast<std::int64_t>(lost)).Bind(2, head.Integer(0)).Run();
    } else {
        Statement report(m_db, "INSERT INTO outbox(id, created_us, payload, lost) VALUES(?, ?, '', ?)");
        std::int64_t newest_dropped = 0;
        for (std::int64_t id : ids) newest_dropped = std::max(newest_dropped, id);
        stored = report.Bind(1, newest_dropped)
                     .Bind(2, Microseconds(Clock::now()))
                     .Bind(3, static_cast<std::int64_t>(lost))
                     .Run();
    }
    if (!stored || !Execute("COMMIT")) {
        Execute("ROLLBACK");
        return false;
    }
    m_lost += events;
    return true;
}

std::vector<Outbox::Message> Outbox::TakeForSending(std::int64_t after_id, std::size_t count) {
    std::lock_guard lock(m_mutex);
    std::vector<Message> messages;
    Statement select(m_db, "SELECT id, created_us, payload, lost, maybe_sent FROM outbox WHERE id > ? ORDER BY id LIMIT ?");
    select.Bind(1, after_id).Bind(2, static_cast<std::int64_t>(count));
    while (select.Step() == SQLITE_ROW) {
        messages.push_back({select.Integer(0), FromMicroseconds(select.Integer(1)), select.Text(2),
                            static_cast<std::uint64_t>(select.Integer(3)), select.Integer(4) != 0});
    }
    if (messages.empty()) return messages;
    Statement mark(m_db, "UPDATE outbox SET maybe_sent = 1 WHERE id > ? AND id <= ? AND maybe_sent = 0");
    if (!mark.Bind(1, after_id).Bind(2, messages.back().id).Run()) return {};  // unmarked: not to be sent
    return messages;
}

bool Outbox::Remove(std::span<const std::int64_t> ids) {
    std::lock_guard lock(m_mutex);
    if (!Execute("BEGIN IMMEDIATE")) return false;
    Statement remove(m_db, "DELETE FROM outbox WHERE id = ?");
    for (std::int64_t id : ids) {
        remove.Bind(1, id).Run();
        remove.Reset();
    }
    if (Execute("COMMIT")) return true;
    Execute("ROLLBACK");
    return false;
}

Outbox::Depth Outbox::CurrentDepth() const {
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT count(*), min(created_us) FROM outbox");
    Depth depth;
    if (select.Step() != SQLITE_ROW) return depth;
    depth.messages = static_cast<std::uint64_t>(select.Integer(0));
    if (!select.IsNull(1)) depth.oldest = FromMicroseconds(select.Integer(1));
    return depth;
}

std::uint64_t Outbox::LostSinceOpen() const {
    std::lock_guard lock(m_mutex);
    return m_lost;
}

}  // namespace vrxd
