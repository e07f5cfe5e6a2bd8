#include "policy_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "sqlite_statement.h"

namespace vrxd {
namespace {

using WallClock = std::chrono::system_clock;

std::int64_t Microseconds(WallClock::time_point when) {
    return std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
}

WallClock::time_point FromMicroseconds(std::int64_t microseconds) {
    return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(std::chrono::microseconds(microseconds)));
}

// synchronous=FULL: in WAL mode NORMAL syncs only at checkpoints, and a
// decision the log names must not vanish with a power cut. AUTOINCREMENT
// keeps the record's ids rising, so the highest id is always the newest entry.
constexpr const char* SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS pending("
    "  source TEXT PRIMARY KEY,"
    "  action TEXT NOT NULL,"
    "  reason TEXT NOT NULL,"
    "  deadline_us INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS record("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  time_us INTEGER NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  text TEXT NOT NULL,"
    "  alarm_code INTEGER NOT NULL,"
    "  action TEXT NOT NULL,"
    "  reason TEXT NOT NULL,"
    "  deadline_us INTEGER);"
    "CREATE TABLE IF NOT EXISTS marks(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS module_stages("
    "  module TEXT PRIMARY KEY,"
    "  deadline_us INTEGER NOT NULL,"
    "  state INTEGER NOT NULL,"
    "  saved TEXT NOT NULL);";

// "1,0,1": a module's values as kept.
std::string ValuesText(const std::vector<int>& values) {
    std::string text;
    for (int value : values) {
        if (!text.empty()) text += ',';
        text += std::to_string(value);
    }
    return text;
}

std::vector<int> ValuesFromText(const std::string& text) {
    std::vector<int> values;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        values.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return values;
}

std::int64_t Oldest() { return Microseconds(WallClock::now() - EventRecord::KEPT_FOR); }

}  // namespace

std::unique_ptr<PolicyStore> PolicyStore::Open(const std::string& directory, std::string& error) {
    const std::string path = directory + "/" + FILE_NAME;
    sqlite3* db = OpenWithSchema(path, SCHEMA, "the policy's store", error);
    if (!db) return nullptr;
    return std::unique_ptr<PolicyStore>(new PolicyStore(db));
}

PolicyStore::PolicyStore(sqlite3* db) : m_db(db) {}

PolicyStore::~PolicyStore() { sqlite3_close(m_db); }

bool PolicyStore::Execute(const char* sql) const { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool PolicyStore::InTransaction(const std::function<bool()>& work, std::string& error) {
    std::lock_guard lock(m_mutex);
    if (!Execute("BEGIN IMMEDIATE")) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    if (work() && Execute("COMMIT")) return true;
    error = sqlite3_errmsg(m_db);
    Execute("ROLLBACK");
    return false;
}

bool PolicyStore::Keep(const KeptAction& action, std::string& error) {
    return InTransaction([&] {
        Statement keep(m_db, "INSERT OR REPLACE INTO pending(source, action, reason, deadline_us) VALUES(?, ?, ?, ?)");
        return keep.Bind(1, action.source).Bind(2, action.action).Bind(3, action.reason)
            .Bind(4, Microseconds(action.deadline)).Run();
    }, error);
}

bool PolicyStore::Forget(const std::string& source, std::string& error) {
    return InTransaction([&] { return Statement(m_db, "DELETE FROM pending WHERE source = ?").Bind(1, source).Run(); },
                         error);
}

std::vector<KeptAction> PolicyStore::Kept() const {
    std::lock_guard lock(m_mutex);
    std::vector<KeptAction> kept;
    Statement select(m_db, "SELECT source, action, reason, deadline_us FROM pending ORDER BY deadline_us");
    while (select.Step() == SQLITE_ROW) {
        kept.push_back({select.Text(0), select.Text(1), select.Text(2), FromMicroseconds(select.Integer(3))});
    }
    return kept;
}

bool PolicyStore::KeepStages(const std::vector<KeptStage>& stages, std::string& error) {
    return InTransaction([&] {
        if (!Statement(m_db, "DELETE FROM module_stages").Run()) return false;
        for (const KeptStage& stage : stages) {
            Statement keep(m_db, "INSERT INTO module_stages(module, deadline_us, state, saved) VALUES(?, ?, ?, ?)");
            if (!keep.Bind(1, stage.module).Bind(2, Microseconds(stage.deadline))
                     .Bind(3, static_cast<std::int64_t>(stage.state)).Bind(4, ValuesText(stage.saved)).Run()) {
                return false;
            }
        }
        return true;
    }, error);
}

std::vector<KeptStage> PolicyStore::KeptStages() const {
    std::lock_guard lock(m_mutex);
    std::vector<KeptStage> stages;
    Statement select(m_db, "SELECT module, deadline_us, state, saved FROM module_stages ORDER BY deadline_us, module");
    while (select.Step() == SQLITE_ROW) {
        const std::int64_t state = select.Integer(2);
        if (state < 0 || state > static_cast<std::int64_t>(KeptStage::State::LeftOff)) continue;
        stages.push_back({select.Text(0), FromMicroseconds(select.Integer(1)), static_cast<KeptStage::State>(state),
                          ValuesFromText(select.Text(3))});
    }
    return stages;
}

bool PolicyStore::Append(const RecordEntry& entry, std::string& error) {
    return InTransaction([&] {
        Statement insert(m_db,
                         "INSERT INTO record(time_us, kind, name, text, alarm_code, action, reason, deadline_us) "
                         "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        insert.Bind(1, Microseconds(entry.when))
            .Bind(2, RecordKindName(entry.kind))
            .Bind(3, entry.detail.name)
            .Bind(4, entry.text)
            .Bind(5, static_cast<std::int64_t>(entry.detail.alarm_code))
            .Bind(6, entry.detail.action)
            .Bind(7, entry.detail.reason);
        if (entry.detail.deadline) insert.Bind(8, Microseconds(*entry.detail.deadline));
        if (!insert.Run()) return false;
        Statement trim(m_db, "DELETE FROM record WHERE id <= (SELECT max(id) FROM record) - ? OR time_us < ?");
        return trim.Bind(1, static_cast<std::int64_t>(EventRecord::KEPT)).Bind(2, Oldest()).Run();
    }, error);
}

std::vector<RecordEntry> PolicyStore::Entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordEntry> entries;
    Statement select(m_db,
                     "SELECT time_us, kind, name, text, alarm_code, action, reason, deadline_us FROM "
                     "(SELECT * FROM record WHERE time_us >= ? ORDER BY id DESC LIMIT ?) ORDER BY id");
    select.Bind(1, Oldest()).Bind(2, static_cast<std::int64_t>(EventRecord::KEPT));
    while (select.Step() == SQLITE_ROW) {
        RecordEntry entry;
        entry.when = FromMicroseconds(select.Integer(0));
        entry.kind = RecordKindNamed(select.Text(1)).value_or(RecordKind::Event);
        entry.detail.name = select.Text(2);
        entry.text = select.Text(3);
        entry.detail.alarm_code = static_cast<unsigned int>(select.Integer(4));
        entry.detail.action = select.Text(5);
        entry.detail.reason = select.Text(6);
        if (!select.IsNull(7)) entry.detail.deadline = FromMicroseconds(select.Integer(7));
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool PolicyStore::SetCleanStop(bool clean, std::string& error) {
    return InTransaction([&] {
        Statement mark(m_db, "INSERT OR REPLACE INTO marks(name, value) VALUES('clean_stop', ?)");
        return mark.Bind(1, std::int64_t{clean ? 1 : 0}).Run();
    }, error);
}

bool PolicyStore::CleanStop() const {
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT value FROM marks WHERE name = 'clean_stop'");
    return select.Step() == SQLITE_ROW && select.Integer(0) != 0;
}

}  // namespace vrxd
