// One exchange at a time: time-outs, stray and late responses, and callers
// on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "request_engine.h"
#include "support/board_fixture.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;
using RequestEngine = BoardTest;

// One way for an answer to go missing. The name becomes part of the generated test's name, so it
// must be distinct and hold only letters, digits or underscores.
struct Misroute {
    const char* name;
    vrxsim::Fault fault;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Misroute; without it a failure would print the struct as raw bytes.
void PrintTo(const Misroute& m, std::ostream* os) { *os << m.name; }

// Starts from a default Fault and lets the caller alter it, so each case below differs from the
// default only in what its lambda sets.
vrxsim::Fault Misrouted(void (*change)(vrxsim::Fault&)) {
    vrxsim::Fault fault;
    change(fault);
    return fault;
}

class LostResponses : public BoardTest, public testing::WithParamInterface<Misroute> {};

TEST_P(LostResponses, EndInATimeOutWithTheOutputUntouched) {
    Answer(vrx::KIND_GET, 0x01, GetParam().fault);
    int version = -7;
    EXPECT_EQ(GetMCUVersion(&version), DEV_ERR_TIMEOUT);
    EXPECT_EQ(version, -7);
    m_board.ClearFaults();
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK) << "the link recovers";
}

INSTANTIATE_TEST_SUITE_P(
    Misroutes, LostResponses,
    testing::Values(Misroute{"NoAnswer", Misrouted([](vrxsim::Fault& f) { f.no_answer = true; })},
                    Misroute{"Group6", Misrouted([](vrxsim::Fault& f) { f.group = 6; })},
                    Misroute{"Kind5", Misrouted([](vrxsim::Fault& f) { f.kind = 5; })},
                    Misroute{"UnknownCode", Misrouted([](vrxsim::Fault& f) { f.command = 0x05; })},
                    Misroute{"BadCrc", Misrouted([](vrxsim::Fault& f) { f.bad_crc = true; })}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RequestEngine, NoiseAheadOfAResponseAndByteByByteDeliveryStillAnswer) {
    vrxsim::Fault noisy;
    // The first four bytes lie outside any frame; 0xF1 0x00 then opens one that is still
    // unfinished when the real answer brings its own start byte, so the receiver has to begin anew
    // there.
    noisy.garbage_before = {0x00, 0xF2, 0xF0, 0x13, 0xF1, 0x00};  // includes a frame that never ends
    noisy.byte_by_byte = true;
    Answer(vrx::KIND_GET, 0x0B, noisy);
    int millivolts = 0;
    ASSERT_EQ(GetSupplyVoltage(&millivolts), DEV_OK);
    EXPECT_GT(millivolts, 0);
}

TEST_F(RequestEngine, AResponseForAnotherCommandTouchesOnlyItsOwnSlot) {
    vrxsim::Fault wrong_code;
    wrong_code.command = 0x02;  // the answer goes to GetHWVersion's slot
    wrong_code.payload = Bytes{0x03};
    Answer(vrx::KIND_GET, 0x01, wrong_code);
    int version = -1;
    EXPECT_EQ(GetMCUVersion(&version), DEV_ERR_TIMEOUT);
    m_board.ClearFaults();
    int revision = -1;
    EXPECT_EQ(GetHWVersion(&revision), DEV_OK);
    EXPECT_NE(revision, 3) << "the stray answer was taken for a fresh one";
}

TEST_F(RequestEngine, ALateResponseDoesNotAnswerTheNextRequest) {
    vrxsim::Fault late;
    // Must be longer than RESPONSE_TIMEOUT_MS, so that the first call gives up before the answer
    // arrives. The payload 0x63 would read as version 99, and the single use leaves the second
    // request to the board's normal answer of 5.
    late.delay = 1500ms;
    late.payload = Bytes{0x63};
    late.times = 1;
    Answer(vrx::KIND_GET, 0x01, late);
    int version = -1;
    EXPECT_EQ(GetMCUVersion(&version), DEV_ERR_TIMEOUT);
    // Once the receiver has read a frame sent after the late answer, it is
    // done with the late one.
    ASSERT_TRUE(WaitForFramesRead(1));
    m_board.SendEvent(vrx::EVENT_KEY, {0x01});  // not the sleep key: dropped
    ASSERT_TRUE(WaitForFramesRead(2));
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    EXPECT_EQ(version, 5);
}

// The first exchange ends with its time-out, which cannot start before the
// first caller does: the board's log shows when the second request came.
TEST_F(RequestEngine, ASecondCallerIsSentOnlyAfterTheFirstExchangeEnds) {
    vrxsim::Fault silent;
    silent.no_answer = true;
    silent.times = 1;
    Answer(vrx::KIND_GET, 0x01, silent);
    // Taken before the thread exists, so it cannot be later than the start of the first exchange,
    // and the time measured from it cannot come out too short.
    const auto first_called = std::chrono::steady_clock::now();
    std::thread first([] {
        int version = 0;
        EXPECT_EQ(GetMCUVersion(&version), DEV_ERR_TIMEOUT);
    });
    // Once the board holds the first request, that exchange is under way; starting the second
    // thread earlier would leave the order of the two open.
    ASSERT_TRUE(m_board.WaitForRequests(1, 10s));
    std::thread second([] {
        int revision = 0;
        EXPECT_EQ(GetHWVersion(&revision), DEV_OK);
    });
    first.join();
    second.join();
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 0x01);
    EXPECT_EQ(requests[1].command, 0x02);
    EXPECT_GE(requests[1].received_at - first_called, std::chrono::milliseconds(vrx::RESPONSE_TIMEOUT_MS))
        << "the second request overtook the first";
}

TEST_F(RequestEngine, CallersOnManyThreadsEachGetTheirOwnAnswer) {
    constexpr int THREADS = 4;
    constexpr int CALLS = 50;
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i) {
                int a = -1, b = -1;
                // Threads 0 and 2 ask for the version, 1 and 3 for the board IDs, so two different
                // commands compete for the link.
                const bool ok = (t % 2 == 0) ? (GetMCUVersion(&a) == DEV_OK && a == 5)
                                             : (GetExpansionBoardID(&a, &b) == DEV_OK && a >= 0 && b >= 0);
                if (!ok) ++failures;
            }
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0);
    // One request per call, 4 * 50 = 200: a request sent twice or not at all changes the count.
    EXPECT_EQ(m_board.RequestCount(), static_cast<std::size_t>(THREADS * CALLS));
}

}  // namespace
}  // namespace vrxtest
