// The fault soak: VRX4620.dll under Wine against the simulated board. Three
// threads call exports while the board's console makes answers misbehave (no
// answer, a bad checksum, garbage before the frame, the frame a byte at a
// time, a wrong length, a refusal, a late duplicate); alarms and keys arrive
// among them; every round ends with Disconnect and the next starts with
// Connect. Every answered call must carry the board's values, every failed
// one must be the failure its fault makes and leave the outputs untouched, no
// call may outlast its time limit, and every event must reach its callback
// once. scripts/test-windows.sh runs it with the board answering; it prints
// its figures.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VRX4620.h"
#include "board_console.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ROUNDS = 8;
constexpr int THREADS = 3;
constexpr int CALLS_PER_THREAD = 160;  // per round
constexpr int ALARMS_PER_ROUND = 12;   // each alarm of the soak a code of its own
constexpr int KEYS_PER_ROUND = 4;
constexpr int UNTOUCHED = -7;
constexpr char UNTOUCHED_BYTE = 0x5A;

// The library waits 1000 ms for an answer. A time-out never comes early (the
// margin is the clock's).
constexpr double ANSWER_WAIT_MS = 1000;
constexpr double EARLIEST_TIMEOUT_MS = ANSWER_WAIT_MS - 20;
constexpr auto GUARD = 30s;

// The board's own answers.
constexpr int MCU_FIRMWARE = 5, PCB_REVISION = 2, DTP_VERSION = 3, BOOT_LOADER = 2;
constexpr unsigned char GSENSOR_DEVICE_ID = 0xE5;
constexpr int RESERVED_REGISTER_STATUS = 2;  // SetGsensorData on register 1
constexpr int CONSOLE_REFUSAL = 3;           // the console's "refuse"

// The exports the soak calls; each thread runs through them in turn.
enum Export { MCU, PCB, DTP, BOOT, GSENSOR_READ, GSENSOR_WRITE, OWN_WRITE, OWN_READ, EXPORT_COUNT };

// The faults each round makes, each on the answers of one request, and what
// its caller then sees. A late answer comes after the caller's time-out; the
// request is one whose answer never changes, as a late duplicate can answer
// the next exchange of the same request, the protocol carrying no sequence
// number.
struct RoundFault {
    const char* what;
    const char* line;
    int times;
    Export target;
    int failure;  // DEV_OK: the call still succeeds
};

constexpr RoundFault ROUND_FAULTS[] = {
    {"no answer", "fault get 0x02 silent 1", 1, PCB, DEV_ERR_TIMEOUT},
    {"bad checksum", "fault get 0x03 bad-crc 1", 1, DTP, DEV_ERR_TIMEOUT},
    {"late duplicate", "fault get 0x04 late 1", 1, BOOT, DEV_ERR_TIMEOUT},
    {"wrong length (long)", "fault get 0x01 long 1", 1, MCU, DEV_ERR_BAD_RESPONSE},
    {"wrong length (short)", "fault get 0x23 short 1", 1, GSENSOR_READ, DEV_ERR_BAD_RESPONSE},
    {"refusal", "fault set 0x13 refuse 2", 2, OWN_WRITE, CONSOLE_REFUSAL},
    {"garbage before a frame", "fault get 0x33 garbage 3", 3, OWN_READ, DEV_OK},
    {"bytes one at a time", "fault get 0x21 bytewise 3", 3, OWN_READ, DEV_OK},
};

// A caller may wait for the request lock behind other threads' exchanges
// (the lock is not fair), at worst behind every time-out of its round, its
// own included; the rest is a guard for a loaded machine.
constexpr int TimeoutsPerRound() {
    int timeouts = 0;
    for (const RoundFault& fault : ROUND_FAULTS)
        if (fault.failure == DEV_ERR_TIMEOUT) timeouts += fault.times;
    return timeouts;
}
constexpr double CALL_LIMIT_MS = TimeoutsPerRound() * ANSWER_WAIT_MS + 3000;

// Each thread writes and reads back a setting of its own: the alarm time,
// the LEDs, the outputs. Thread 0's write is the refused one, threads 1 and 2
// read through garbage and byte by byte.
struct OwnSetting {
    int fields;
    int max;
    int (*write)(const int* v);
    int (*read)(int* v);
};

const OwnSetting OWN_SETTINGS[THREADS] = {
    {3, 23, [](const int* v) { return SetAlarmTimer(v[0], v[1], v[2]); },
     [](int* v) { return GetAlarmTimer(&v[0], &v[1], &v[2]); }},
    {5, 2, [](const int* v) { return SetProgramLEDControl(v[0], v[1], v[2], v[3], v[4]); },
     [](int* v) { return GetProgramLEDStatus(&v[0], &v[1], &v[2], &v[3], &v[4]); }},
    {4, 1, [](const int* v) { return SetMDOControl(v[0], v[1], v[2], v[3]); },
     [](int* v) { return GetMDOStatus(&v[0], &v[1], &v[2], &v[3]); }},
};

using Values = std::array<int, 5>;

// What one call returned, and whether its outputs were what that result
// requires: the board's values when answered, untouched otherwise.
struct Outcome {
    int result;
    bool outputs_right;
};

// A thread's own setting: the values it last wrote for certain, and the ones
// a failed write may or may not have left on the board.
struct OwnState {
    Values sure{};
    Values maybe{};
    bool uncertain = false;
    int writes = 0;
};

bool Untouched(const Values& v, int fields) {
    for (int i = 0; i < fields; ++i)
        if (v[static_cast<std::size_t>(i)] != UNTOUCHED) return false;
    return true;
}

bool SameFields(const Values& a, const Values& b, int fields) {
    for (int i = 0; i < fields; ++i)
        if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) return false;
    return true;
}

Outcome ReadOne(int (*read)(int*), int expected) {
    int value = UNTOUCHED;
    const int result = read(&value);
    return {result, result == DEV_OK ? value == expected : value == UNTOUCHED};
}

Outcome WriteOwn(const OwnSetting& setting, OwnState& state) {
    Values next{};
    ++state.writes;
    for (int i = 0; i < setting.fields; ++i) next[static_cast<std::size_t>(i)] = (state.writes + i) % (setting.max + 1);
    const int result = setting.write(next.data());
    // A write that timed out or was refused may still have reached the board.
    if (result == DEV_OK) {
        state.sure = next;
        state.uncertain = false;
    } else {
        state.maybe = next;
        state.uncertain = true;
    }
    return {result, true};
}

Outcome ReadOwn(const OwnSetting& setting, OwnState& state) {
    Values read;
    read.fill(UNTOUCHED);
    const int result = setting.read(read.data());
    if (result != DEV_OK) return {result, Untouched(read, setting.fields)};
    if (SameFields(read, state.sure, setting.fields)) return {result, true};
    if (state.uncertain && SameFields(read, state.maybe, setting.fields)) {
        state.sure = state.maybe;
        state.uncertain = false;
        return {result, true};
    }
    return {result, false};
}

Outcome Call(Export id, int thread, OwnState& own) {
    switch (id) {
        case MCU: return ReadOne(GetMCUVersion, MCU_FIRMWARE);
        case PCB: return ReadOne(GetHWVersion, PCB_REVISION);
        case DTP: return ReadOne(GetDTPVersion, DTP_VERSION);
        case BOOT: return ReadOne(GetBLVersion, BOOT_LOADER);
        case GSENSOR_READ: {
            char id_register = UNTOUCHED_BYTE;
            const int result = GetGsensorData(0, &id_register, 1);
            const auto expected = static_cast<char>(result == DEV_OK ? GSENSOR_DEVICE_ID : UNTOUCHED_BYTE);
            return {result, id_register == expected};
        }
        case GSENSOR_WRITE: {
            const char value = 0x55;
            return {SetGsensorData(1, &value, 1), true};
        }
        case OWN_WRITE: return WriteOwn(OWN_SETTINGS[thread], own);
        case OWN_READ: return ReadOwn(OWN_SETTINGS[thread], own);
        case EXPORT_COUNT: break;
    }
    return {DEV_ERR_ARGUMENT_RANGE, false};
}

// The results one export may give: DEV_OK, the failure its round's fault
// makes, and the board's own refusal of the reserved G-sensor register.
int FaultFailure(Export id, int thread) {
    for (const RoundFault& fault : ROUND_FAULTS)
        if (fault.target == id && fault.failure != DEV_OK && (id != OWN_WRITE || thread == 0)) return fault.failure;
    return DEV_OK;
}

bool Expected(Export id, int thread, int result) {
    if (id == GSENSOR_WRITE) return result == RESERVED_REGISTER_STATUS;
    return result == DEV_OK || result == FaultFailure(id, thread);
}

struct Tally {
    std::array<std::array<int, EXPORT_COUNT>, THREADS> failures{};  // by thread, this round
    int calls = 0;
    int answered = 0;
    int timeouts = 0;
    int bad_responses = 0;
    int console_refusals = 0;
    int board_refusals = 0;
    int wrong = 0;
    int early_timeouts = 0;
    double longest_ms = 0;
    double longest_answered_ms = 0;
    double longest_timeout_ms = 0;
    double shortest_timeout_ms = 1e9;
    std::vector<std::string> wrong_calls;
};

const char* const EXPORT_NAMES[EXPORT_COUNT] = {"GetMCUVersion",  "GetHWVersion",   "GetDTPVersion", "GetBLVersion",
                                                "GetGsensorData", "SetGsensorData", "own write",     "own read"};

class Soak {
public:
    void RunThread(int thread) {
        for (int i = 0; i < CALLS_PER_THREAD; ++i) {
            const auto id = static_cast<Export>((i + thread) % EXPORT_COUNT);
            const auto start = Clock::now();
            const Outcome outcome = Call(id, thread, m_own[static_cast<std::size_t>(thread)]);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            Record(id, thread, outcome, ms);
        }
    }

    Tally& Figures() { return m_tally; }
    void NewRound() {
        for (auto& row : m_tally.failures) row.fill(0);
    }

private:
    void Record(Export id, int thread, const Outcome& outcome, double ms) {
        std::lock_guard lock(m_mutex);
        Tally& t = m_tally;
        ++t.calls;
        t.longest_ms = std::max(t.longest_ms, ms);
        const int result = outcome.result;
        if (result == DEV_OK) {
            ++t.answered;
            t.longest_answered_ms = std::max(t.longest_answered_ms, ms);
        } else {
            ++t.failures[static_cast<std::size_t>(thread)][id];
        }
        if (result == DEV_ERR_TIMEOUT) {
            ++t.timeouts;
            t.longest_timeout_ms = std::max(t.longest_timeout_ms, ms);
            t.shortest_timeout_ms = std::min(t.shortest_timeout_ms, ms);
            if (ms < EARLIEST_TIMEOUT_MS) ++t.early_timeouts;
        }
        if (result == DEV_ERR_BAD_RESPONSE) ++t.bad_responses;
        if (result == CONSOLE_REFUSAL) ++t.console_refusals;
        if (result == RESERVED_REGISTER_STATUS) ++t.board_refusals;
        if (!outcome.outputs_right || !Expected(id, thread, result) || ms > CALL_LIMIT_MS) {
            ++t.wrong;
            char line[160];
            std::snprintf(line, sizeof line, "thread %d: %s returned %d after %.1f ms, outputs %s", thread,
                          EXPORT_NAMES[id], result, ms, outcome.outputs_right ? "right" : "wrong");
            t.wrong_calls.emplace_back(line);
        }
    }

    std::mutex m_mutex;
    Tally m_tally;
    std::array<OwnState, THREADS> m_own{};
};

std::array<std::atomic<int>, 256> alarms_seen{};
std::atomic<int> keys_seen{0};
std::atomic<int> callbacks_running{0};

void VRX4620_CALLBACK OnKey() {
    ++callbacks_running;
    ++keys_seen;
    --callbacks_running;
}

void VRX4620_CALLBACK OnAlarm(unsigned int code) {
    ++callbacks_running;
    ++alarms_seen[code & 0xFF];
    --callbacks_running;
}

int AlarmsSeen() {
    int total = 0;
    for (const auto& count : alarms_seen) total += count.load();
    return total;
}

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + GUARD;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        ::Sleep(1);
    }
    return true;
}

// The board reads its console in order: once the input frequency it was told
// last reads back, the fault lines before it are in place.
bool FaultsInPlace(int marker) {
    return WaitFor([marker] {
        int hertz = -1;
        return GetInputFrequency(&hertz) == DEV_OK && hertz == marker;
    });
}

std::string RoundLines(int marker) {
    std::string lines = "clear-faults\n";
    for (const RoundFault& fault : ROUND_FAULTS) lines += std::string(fault.line) + "\n";
    return lines + "frequency " + std::to_string(marker) + "\n";
}

std::string EventLines(int round) {
    std::string lines;
    for (int i = 0; i < ALARMS_PER_ROUND; ++i) {
        lines += "alarm " + std::to_string(round * ALARMS_PER_ROUND + i) + "\n";
        if (i % (ALARMS_PER_ROUND / KEYS_PER_ROUND) == 0) lines += "key\n";
    }
    return lines;
}

// Every fault of the round met its call: each failing fault failed exactly
// its count of calls, but a late duplicate of an earlier round may answer the
// late one's call in time.
void ExpectEveryFaultMet(const Tally& t, int round) {
    for (const RoundFault& fault : ROUND_FAULTS) {
        if (fault.failure == DEV_OK) continue;
        int failed = 0;
        for (const auto& row : t.failures) failed += row[fault.target];
        if (fault.target == BOOT) {
            EXPECT_LE(failed, fault.times) << fault.what << " in round " << round;
        } else {
            EXPECT_EQ(failed, fault.times) << fault.what << " in round " << round;
        }
    }
}

void PrintFigures(const Tally& t, double seconds) {
    std::printf("fault soak: %d rounds of %d threads, each round between Connect and Disconnect: %d calls in %.1f s\n",
                ROUNDS, THREADS, t.calls, seconds);
    const char* separator = "  faults made: ";
    for (const RoundFault& fault : ROUND_FAULTS) {
        std::printf("%s%s %d", separator, fault.what, fault.times * ROUNDS);
        separator = ", ";
    }
    std::printf("\n  results: %d answered, %d time-outs, %d bad responses, %d refused by the console's fault, "
                "%d refused by the board (reserved register), %d wrong\n",
                t.answered, t.timeouts, t.bad_responses, t.console_refusals, t.board_refusals, t.wrong);
    std::printf("  events: %d alarms and %d keys sent, %d and %d delivered\n", ROUNDS * ALARMS_PER_ROUND,
                ROUNDS * KEYS_PER_ROUND, AlarmsSeen(), keys_seen.load());
    std::printf("  longest call %.1f ms (limit %.0f ms); time-outs %.1f to %.1f ms; longest answered call %.1f ms\n",
                t.longest_ms, CALL_LIMIT_MS, t.timeouts ? t.shortest_timeout_ms : 0.0, t.longest_timeout_ms,
                t.longest_answered_ms);
    for (const std::string& line : t.wrong_calls) std::printf("  wrong: %s\n", line.c_str());
}

TEST(FaultSoak, ThreeThreadsThroughFaultsEventsAndReconnects) {
    ASSERT_EQ(Connect(), DEV_OK);
    int frequency = 0;
    ASSERT_EQ(GetInputFrequency(&frequency), DEV_OK);
    Disconnect();
    RegisterKeyCallBackFunction(OnKey);
    RegisterSystemAlarmCallBackFunction(OnAlarm);

    Soak soak;
    const auto start = Clock::now();
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(Connect(), DEV_OK);
        const int marker = (frequency + 1 + round) % 0x10000;
        ASSERT_TRUE(TellBoard(RoundLines(marker)));
        ASSERT_TRUE(FaultsInPlace(marker));
        soak.NewRound();

        std::vector<std::thread> callers;
        for (int thread = 0; thread < THREADS; ++thread) callers.emplace_back([&soak, thread] { soak.RunThread(thread); });
        const bool told = TellBoard(EventLines(round));
        for (auto& caller : callers) caller.join();
        ASSERT_TRUE(told);

        EXPECT_TRUE(WaitFor([round] { return AlarmsSeen() == (round + 1) * ALARMS_PER_ROUND; }));
        EXPECT_TRUE(WaitFor([round] { return keys_seen.load() == (round + 1) * KEYS_PER_ROUND; }));
        EXPECT_TRUE(WaitFor([] { return callbacks_running.load() == 0; }));
        ExpectEveryFaultMet(soak.Figures(), round);
        EXPECT_EQ(Disconnect(), 0);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    RegisterKeyCallBackFunction(nullptr);
    RegisterSystemAlarmCallBackFunction(nullptr);
    ASSERT_TRUE(TellBoard("clear-faults\n"));

    const Tally& t = soak.Figures();
    PrintFigures(t, seconds);
    EXPECT_EQ(t.calls, ROUNDS * THREADS * CALLS_PER_THREAD);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_EQ(t.early_timeouts, 0);
    EXPECT_LE(t.longest_ms, CALL_LIMIT_MS);
    for (int code = 0; code < ROUNDS * ALARMS_PER_ROUND; ++code)
        EXPECT_EQ(alarms_seen[static_cast<std::size_t>(code)].load(), 1) << "alarm " << code;
    EXPECT_EQ(keys_seen.load(), ROUNDS * KEYS_PER_ROUND);
}

}  // namespace
