// MCU events reach the registered callbacks, each on a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "events.h"
#include "support/board_fixture.h"
#include "support/waiting.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;

// What the callbacks saw. Callbacks are plain functions, so this is global.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int keys = 0;
    std::vector<unsigned> alarms;
    bool hold_alarms = false;  // alarm callbacks block until it is cleared

    void Reset() {
        std::lock_guard lock(mutex);
        keys = 0;
        alarms.clear();
        hold_alarms = false;
    }
    void HoldAlarms(bool hold) {
        {
            std::lock_guard lock(mutex);
            hold_alarms = hold;
        }
        changed.notify_all();
    }
    template <class Done>
    bool WaitUntil(Done done, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, done);
    }
} seen;

void VRX4620_CALLBACK OnKey() {
    std::lock_guard lock(seen.mutex);
    ++seen.keys;
    seen.changed.notify_all();
}

void VRX4620_CALLBACK OnAlarm(unsigned code) {
    std::unique_lock lock(seen.mutex);
    seen.alarms.push_back(code);
    seen.changed.notify_all();
    seen.changed.wait_for(lock, 60s, [] { return !seen.hold_alarms; });
}

class Events : public BoardTest {
protected:
    void SetUp() override {
        seen.Reset();
        RegisterKeyCallBackFunction(OnKey);
        RegisterSystemAlarmCallBackFunction(OnAlarm);
        BoardTest::SetUp();
        m_threads_connected = ThreadCount();
    }
    void TearDown() override {
        RegisterKeyCallBackFunction(nullptr);
        RegisterSystemAlarmCallBackFunction(nullptr);
        seen.HoldAlarms(false);
        // Counted while the link is still up: the count before it would not
        // do, as a race checker starts a thread of its own beside the first
        // one the link starts.
        EXPECT_TRUE(WaitUntil([this] { return ThreadCount() <= m_threads_connected; }))
            << "a callback thread never ended";
        BoardTest::TearDown();
    }
    // Sends `events`, then an alarm with a marker code, and waits for the
    // marker and for every callback thread to end: the receiver has started
    // the threads of the earlier events before the marker's, so each of them
    // has had its callback by then.
    void SendThenMark(const std::vector<std::pair<std::uint8_t, Bytes>>& events) {
        for (const auto& [code, payload] : events) m_board.SendEvent(code, payload);
        m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0xEE});
        ASSERT_TRUE(seen.WaitUntil([] {
            for (unsigned code : seen.alarms)
                if (code == 0xEE) return true;
            return false;
        }));
        ASSERT_TRUE(WaitUntil([this] { return ThreadCount() <= m_threads_connected; }));
    }

    std::size_t m_threads_connected = 0;
};

TEST_F(Events, SleepKeyRunsTheKeyCallbackOnceAndOtherKeysNothing) {
    SendThenMark({{vrx::EVENT_KEY, {0x80}}, {vrx::EVENT_KEY, {0x01}}, {vrx::EVENT_KEY, {0x81}}});
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.keys, 1);
}

TEST_F(Events, MalformedAndUnknownEventsAreDropped) {
    SendThenMark({{vrx::EVENT_KEY, {0x81, 0x00}}, {vrx::EVENT_KEY, {}}, {2, {0x81}}, {vrx::EVENT_SYSTEM_ALARM, {}},
                  {vrx::EVENT_SYSTEM_ALARM, {0x01, 0x02}}});
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.keys, 0);
    EXPECT_EQ(seen.alarms, std::vector<unsigned>{0xEE});
}

TEST_F(Events, EveryAlarmCodeIsPassedOnUnchangedAndNoneIsLost) {
    const std::vector<unsigned> codes = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F, 0xFF};
    for (unsigned code : codes) m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {static_cast<std::uint8_t>(code)});
    ASSERT_TRUE(seen.WaitUntil([&] { return seen.alarms.size() == codes.size(); }));
    std::lock_guard lock(seen.mutex);
    std::vector<unsigned> got = seen.alarms;
    std::sort(got.begin(), got.end());  // threads may run in either order
    EXPECT_EQ(got, codes);
}

TEST_F(Events, UnregisteredCallbacksRunNothing) {
    RegisterKeyCallBackFunction(nullptr);
    SendThenMark({{vrx::EVENT_KEY, {0x81}}});
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.keys, 0);
}

// The alarm's callback blocks until the test lets it go, after the key's
// callback has run.
TEST_F(Events, ABlockingCallbackDelaysNeitherTheReceiverNorARequest) {
    seen.HoldAlarms(true);
    m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x04});
    ASSERT_TRUE(seen.WaitUntil([] { return !seen.alarms.empty(); }));
    int version = 0;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    m_board.SendEvent(vrx::EVENT_KEY, {0x81});
    EXPECT_TRUE(seen.WaitUntil([] { return seen.keys == 1; })) << "the key waited for the blocked alarm";
    seen.HoldAlarms(false);
}

}  // namespace
}  // namespace vrxtest
