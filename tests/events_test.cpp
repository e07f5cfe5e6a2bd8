// MCU events reach the registered callbacks, each on a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "events.h"
#include "support/board_fixture.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;

// What the callbacks saw. Callbacks are plain functions, so this is global.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int keys = 0;
    std::vector<unsigned> alarms;
    std::chrono::milliseconds alarm_block{0};

    void Reset() {
        std::lock_guard lock(mutex);
        keys = 0;
        alarms.clear();
        alarm_block = 0ms;
    }
    template <class Done>
    bool WaitUntil(Done done, std::chrono::milliseconds limit = 2s) {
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
    std::chrono::milliseconds block;
    {
        std::lock_guard lock(seen.mutex);
        seen.alarms.push_back(code);
        block = seen.alarm_block;
        seen.changed.notify_all();
    }
    std::this_thread::sleep_for(block);
}

class Events : public BoardTest {
protected:
    void SetUp() override {
        seen.Reset();
        RegisterKeyCallBackFunction(OnKey);
        RegisterSystemAlarmCallBackFunction(OnAlarm);
        BoardTest::SetUp();
    }
    void TearDown() override {
        RegisterKeyCallBackFunction(nullptr);
        RegisterSystemAlarmCallBackFunction(nullptr);
        BoardTest::TearDown();
        // Let callback threads that were started finish before the next test.
        std::this_thread::sleep_for(20ms);
    }
    // Sends `events`, then an alarm with a marker code, and waits for the marker.
    void SendThenMark(const std::vector<std::pair<std::uint8_t, Bytes>>& events) {
        for (const auto& [code, payload] : events) m_board.SendEvent(code, payload);
        m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0xEE});
        ASSERT_TRUE(seen.WaitUntil([] {
            for (unsigned code : seen.alarms)
                if (code == 0xEE) return true;
            return false;
        }));
        std::this_thread::sleep_for(20ms);  // any earlier callback thread has run by now
    }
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

TEST_F(Events, ABlockingCallbackDelaysNeitherTheReceiverNorARequest) {
    {
        std::lock_guard lock(seen.mutex);
        seen.alarm_block = 2s;
    }
    m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x04});
    ASSERT_TRUE(seen.WaitUntil([] { return !seen.alarms.empty(); }));
    int version = 0;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    m_board.SendEvent(vrx::EVENT_KEY, {0x81});
    EXPECT_TRUE(seen.WaitUntil([] { return seen.keys == 1; }, 1s)) << "the key waited for the blocked alarm";
}

}  // namespace
}  // namespace vrxtest
