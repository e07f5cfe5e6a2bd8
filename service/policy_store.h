// What the power policy keeps across a restart or a power cut, in SQLite in
// the service's state directory (<state_dir>/policy.db): the pending actions
// with their wall-clock deadlines, the record of events, actions and
// decisions (bounded), and the mark of a clean stop. Every write is committed
// and synced before it returns (WAL, synchronous=FULL), so that what the
// service logged as decided is on the disk.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_record.h"

struct sqlite3;

namespace vrxd {

struct KeptAction {
    std::string source;  // "ignition", "alarm low_voltage": one each
    std::string action;  // "poweroff"
    std::string reason;
    std::chrono::system_clock::time_point deadline;
};

// A module's stage after the ignition went off: due at its deadline, then
// switched off by the service (with the values to write back when the
// ignition comes back) or found off already and left so.
struct KeptStage {
    enum class State { Waiting, SwitchedOff, LeftOff };
    std::string module;  // "wwan"
    std::chrono::system_clock::time_point deadline;
    State state = State::Waiting;
    std::vector<int> saved;  // SwitchedOff: the module's values before
};

class PolicyStore {
public:
    static constexpr const char* FILE_NAME = "policy.db";

    // Opens (or makes) <directory>/policy.db; the directory must exist (systemd
    // makes it: StateDirectory=vrx4620). Empty with `error` set when it cannot.
    static std::unique_ptr<PolicyStore> Open(const std::string& directory, std::string& error);
    ~PolicyStore();
    PolicyStore(const PolicyStore&) = delete;
    PolicyStore& operator=(const PolicyStore&) = delete;

    // A pending action, replacing the one of its source.
    bool Keep(const KeptAction& action, std::string& error);
    bool Forget(const std::string& source, std::string& error);
    std::vector<KeptAction> Kept() const;

    // The modules' stages of this ignition-off, replacing the ones kept; none: forgotten.
    bool KeepStages(const std::vector<KeptStage>& stages, std::string& error);
    std::vector<KeptStage> KeptStages() const;

    // An entry of the record, and the record trimmed to its bounds (the last
    // EventRecord::KEPT entries, none older than EventRecord::KEPT_FOR).
    bool Append(const RecordEntry& entry, std::string& error);
    // The record's last entries within its bounds, oldest first.
    std::vector<RecordEntry> Entries() const;

    // Set by a clean stop, cleared by the start that reads it.
    bool SetCleanStop(bool clean, std::string& error);
    bool CleanStop() const;

private:
    explicit PolicyStore(sqlite3* db);
    bool Execute(const char* sql) const;
    bool InTransaction(const std::function<bool()>& work, std::string& error);

    sqlite3* m_db;
    mutable std::mutex m_mutex;
};

}  // namespace vrxd
