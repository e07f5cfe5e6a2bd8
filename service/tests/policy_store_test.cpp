// The policy's store on a real SQLite file, reopened as a restarted service
// reopens it: pending actions, the clean-stop mark and the record's bounds.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "policy_store.h"
#include "process_support.h"

namespace vrxd {
namespace {

using WallClock = std::chrono::system_clock;

class PolicyStoreTest : public testing::Test {
protected:
    void TearDown() override { vrxdtest::RemoveTree(m_folder); }

    std::unique_ptr<PolicyStore> Open() {
        std::string error;
        auto store = PolicyStore::Open(m_folder, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    static void Append(PolicyStore& store, const std::string& text, WallClock::time_point when = WallClock::now()) {
        std::string error;
        ASSERT_TRUE(store.Append({when, RecordKind::Event, text, {"alarm", 2, "", ""}}, error)) << error;
    }
    // The rows of the record's table, whatever their age.
    std::int64_t Rows() const {
        sqlite3* db = nullptr;
        sqlite3_open_v2((m_folder + "/" + PolicyStore::FILE_NAME).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM record", -1, &count, nullptr);
        const std::int64_t rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
        sqlite3_finalize(count);
        sqlite3_close(db);
        return rows;
    }

    std::string m_folder = vrxdtest::MakeTemporaryDirectory();
};

TEST_F(PolicyStoreTest, KeepsPendingActionsAndTheCleanStopAcrossAReopen) {
    const auto deadline = WallClock::time_point(std::chrono::microseconds(1'766'157'208'123'456));
    std::string error;
    {
        auto store = Open();
        ASSERT_TRUE(store->Keep({"ignition", "poweroff", "the ignition off for 10 s", deadline}, error)) << error;
        ASSERT_TRUE(store->Keep({"alarm low_voltage", "poweroff", "the alarm Lower voltage", deadline}, error));
        ASSERT_TRUE(store->Keep({"ignition", "suspend", "the ignition off for 20 s", deadline}, error));
        ASSERT_TRUE(store->Forget("alarm low_voltage", error));
        ASSERT_TRUE(store->SetCleanStop(true, error));
    }
    auto store = Open();
    const std::vector<KeptAction> kept = store->Kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].source, "ignition");
    EXPECT_EQ(kept[0].action, "suspend");
    EXPECT_EQ(kept[0].reason, "the ignition off for 20 s");
    EXPECT_EQ(kept[0].deadline, deadline);
    EXPECT_TRUE(store->CleanStop());
    ASSERT_TRUE(store->SetCleanStop(false, error));
    EXPECT_FALSE(Open()->CleanStop());
}

// The last 1000 entries, none older than 90 days: the table itself is
// trimmed at every entry, not only what is read back.
TEST_F(PolicyStoreTest, TheRecordKeepsItsLastThousandEntriesOfNinetyDays) {
    {
        auto store = Open();
        Append(*store, "too old", WallClock::now() - EventRecord::KEPT_FOR - std::chrono::hours(1));
        Append(*store, "recent");
        EXPECT_EQ(Rows(), 1);
        for (int i = 0; i < 1010; ++i) Append(*store, "entry " + std::to_string(i));
    }
    EXPECT_EQ(Rows(), 1000);
    const std::vector<RecordEntry> entries = Open()->Entries();
    ASSERT_EQ(entries.size(), EventRecord::KEPT);
    EXPECT_EQ(entries.front().text, "entry 10");
    EXPECT_EQ(entries.back().text, "entry 1009");
    EXPECT_EQ(entries.back().kind, RecordKind::Event);
    EXPECT_EQ(entries.back().detail.alarm_code, 2u);
}

}  // namespace
}  // namespace vrxd
