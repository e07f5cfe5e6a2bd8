// Events, requests from several threads, callbacks that call exports, and
// Connect/Disconnect cycles, all at once. Built to run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "events.h"
#include "support/board_fixture.h"
#include "support/smbios_builder.h"
#include "support/waiting.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;

// Globals, because the callback types are plain function pointers without a context argument, and
// atomic, because callbacks run on other threads than the test's. The counts carry over between
// tests, so the tests compare differences; only the per-code check needs codes 0 to 239 still at
// zero when it starts.
std::atomic<int> keys_seen{0};
std::atomic<int> callbacks_running{0};
std::array<std::atomic<int>, 256> alarms_seen{};
std::atomic<int> callback_request_failures{0};

void VRX4620_CALLBACK OnKey() {
    ++callbacks_running;
    int version = 0;
    // The callback itself asks the MCU something.
    if (GetMCUVersion(&version) != DEV_OK || version != 5) ++callback_request_failures;
    ++keys_seen;
    --callbacks_running;
}

void VRX4620_CALLBACK OnAlarm(unsigned code) {
    ++callbacks_running;
    ++alarms_seen[code & 0xFF];
    --callbacks_running;
}

bool IsDocumentedResult(int result) {
    // The requester threads share this set; its initialisation as a function-local static is
    // thread-safe, and afterwards it is only read.
    static const std::set<int> documented = {DEV_OK, DEV_ERR_BAD_RESPONSE, DEV_ERR_NOT_CONNECTED,
                                             DEV_ERR_WRITE_FAILED, DEV_ERR_TIMEOUT};
    return documented.count(result) == 1;
}

// Mixed requests from one thread; returns the number of undocumented results.
int RequestBurst(int calls) {
    int odd = 0;
    for (int i = 0; i < calls; ++i) {
        int a = 0, b = 0, c = 0;
        char regs[6];
        int result = 0;
        switch (i % 4) {
            case 0: result = GetFanRPM(&a, &b, &c); break;
            // Stays within 0 to 100 however large i grows: i = 5 gives 5, 50 and 95.
            case 1: result = SetFanValue(i % 101, 50, 100 - i % 101); break;
            case 2: result = GetGsensorData(50, regs, 6); break;
            default: result = GetWatchdogConfig(&a, &b); break;
        }
        if (!IsDocumentedResult(result)) ++odd;
    }
    return odd;
}

// Not a snapshot while callbacks run, but each counter only grows, so a poll that repeats the sum
// reaches the final total.
int TotalAlarms() {
    int total = 0;
    for (const auto& count : alarms_seen) total += count.load();
    return total;
}

TEST(Stress, EventsRequestsAndReconnectsTogether) {
    vrxsim::SimulatedBoard board{vrxsim::Options{"", true, 7}};
    ASSERT_TRUE(board.Start());
    ::setenv("VRX4620_PORT", board.PortPath().c_str(), 1);
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    RegisterKeyCallBackFunction(OnKey);
    RegisterSystemAlarmCallBackFunction(OnAlarm);

    constexpr int CYCLES = 20;
    constexpr int REQUESTERS = 3;
    constexpr int CALLS = 40;
    // This makes 12 alarms a cycle, numbered on from the last: cycle 19 with i = 11 sends code
    // 239. CYCLES has to divide 240 for all 240 codes to be sent.
    constexpr int ALARMS_PER_CYCLE = 240 / CYCLES;  // every code of the run a distinct byte
    constexpr int KEYS_PER_CYCLE = 8;
    std::atomic<int> odd_results{0};

    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        ASSERT_EQ(Connect(), DEV_OK);
        // Read before anything is sent; the waits at the end of the previous cycle ensure that no
        // late callback shifts these baselines.
        const int alarms_before = TotalAlarms();
        const int keys_before = keys_seen.load();

        std::vector<std::thread> requesters;
        for (int t = 0; t < REQUESTERS; ++t) requesters.emplace_back([&] { odd_results += RequestBurst(CALLS); });
        for (int i = 0; i < ALARMS_PER_CYCLE; ++i)
            board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {static_cast<std::uint8_t>(cycle * ALARMS_PER_CYCLE + i)});
        for (int i = 0; i < KEYS_PER_CYCLE; ++i) board.SendEvent(vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP});
        for (auto& requester : requesters) requester.join();

        // Every event of this cycle reaches its callback exactly once.
        EXPECT_TRUE(WaitUntil([&] { return TotalAlarms() - alarms_before == ALARMS_PER_CYCLE; }, 10s));
        // OnKey counts a key only after its own request has ended, so reaching the count also
        // means that no callback still needs the link.
        EXPECT_TRUE(WaitUntil([&] { return keys_seen.load() - keys_before == KEYS_PER_CYCLE; }, 20s));
        // Each callback raises its counter before it lowers callbacks_running, so full counts can
        // still leave one on its last step; this waits that out before the link closes.
        EXPECT_TRUE(WaitUntil([] { return callbacks_running.load() == 0; }, 10s));
        Disconnect();
    }

    for (int code = 0; code < CYCLES * ALARMS_PER_CYCLE; ++code)
        EXPECT_EQ(alarms_seen[static_cast<std::size_t>(code)].load(), 1) << "alarm " << code;
    EXPECT_EQ(odd_results.load(), 0);
    EXPECT_EQ(callback_request_failures.load(), 0);

    RegisterKeyCallBackFunction(nullptr);
    RegisterSystemAlarmCallBackFunction(nullptr);
    board.Stop();
}

TEST(Stress, UnregisteringWhileEventsArrive) {
    vrxsim::SimulatedBoard board{vrxsim::Options{"", false, 3}};
    ASSERT_TRUE(board.Start());
    ::setenv("VRX4620_PORT", board.PortPath().c_str(), 1);
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    ASSERT_EQ(Connect(), DEV_OK);
    // Taken once connected and before the toggler starts, so it counts the lasting threads only;
    // falling back to it later means that threads started for events are gone.
    const std::size_t threads_connected = ThreadCount();
    const int before = TotalAlarms();
    std::atomic<bool> sending{true};
    std::thread toggler([&] {
        while (sending.load()) {
            RegisterSystemAlarmCallBackFunction(OnAlarm);
            std::this_thread::yield();
            RegisterSystemAlarmCallBackFunction(nullptr);
        }
    });
    constexpr int EVENTS = 300;
    for (int i = 0; i < EVENTS; ++i) board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x10});
    int version = 0;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);  // the receiver has passed every event by now
    sending = false;
    toggler.join();
    RegisterSystemAlarmCallBackFunction(nullptr);
    // A thread started for an event may not have reached its callback yet.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads_connected; }, 30s));
    // An upper bound only: an event that arrives while no callback is registered counts for
    // nothing, so the total may be anything from 0 to 300.
    EXPECT_LE(TotalAlarms() - before, EVENTS);
    Disconnect();
    board.Stop();
}

// The BIOS exports share one table buffer; callers on many threads each get
// the whole version.
TEST(Stress, BiosVersionFromManyThreadsAtOnce) {
    char path[] = "/tmp/vrx4620-smbios-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const SmbiosBytes table = Concat({Filler(40000), BiosInformation(1, {"1.02"}), EndOfTable()});
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // thread reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(table.data()),
                                                static_cast<std::streamsize>(table.size()));
    ::setenv("VRX4620_SMBIOS_PATH", path, 1);

    constexpr int THREADS = 6;
    constexpr int CALLS = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < THREADS; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i) {
                char narrow[16] = {};
                wchar_t wide[16] = {};
                // Neighbouring threads use opposite forms at the same i, which mixes narrow and
                // wide calls. The narrow size is in bytes, the wide one in characters: sizeof wide
                // would overstate the room.
                const bool good = (t + i) % 2 ? Get_BIOS_Version(narrow, sizeof narrow) && std::string(narrow) == "1.02"
                                              : Get_BIOS_Version_W(wide, 16) && std::wstring(wide) == L"1.02";
                if (!good) ++wrong;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
    ::unsetenv("VRX4620_SMBIOS_PATH");
    ::unlink(path);
}

}  // namespace
}  // namespace vrxtest
