// Injected faults bend the answers of one (kind, code) as the Fault says.
#include <gtest/gtest.h>

#include "sim_board_fixture.h"

namespace vrxsim::test {
namespace {

Fault With(void (*bend)(Fault&)) {
    Fault fault;
    bend(fault);
    return fault;
}

struct FaultCase {
    const char* what;
    Fault fault;
    std::uint8_t kind;
    std::uint8_t command;
    Bytes request;
    Bytes wire;  // what the host then reads, through the end byte
};

const Bytes MCU_VERSION_ANSWER = {0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2};

const FaultCase FAULT_CASES[] = {
    {"payload", With([](Fault& f) { f.payload = Bytes{9}; }), GET, 0x01, {}, MessageFrame(0, GET, 0x01, {9})},
    {"status", With([](Fault& f) { f.status = 2; }), SET, 0x17, {1}, MessageFrame(0, SET, 0x17, {2})},
    {"longer payload", With([](Fault& f) { f.payload_length_delta = 1; }), GET, 0x01, {}, MessageFrame(0, GET, 0x01, {5, 0})},
    {"shorter payload", With([](Fault& f) { f.payload_length_delta = -3; }), GET, 0x01, {}, MessageFrame(0, GET, 0x01, {})},
    {"group", With([](Fault& f) { f.group = 6; }), GET, 0x01, {}, MessageFrame(6, GET, 0x01, {5})},
    {"kind", With([](Fault& f) { f.kind = 5; }), GET, 0x01, {}, MessageFrame(0, 5, 0x01, {5})},
    {"command", With([](Fault& f) { f.command = 0x02; }), GET, 0x01, {}, MessageFrame(0, GET, 0x02, {5})},
    {"bad CRC", With([](Fault& f) { f.bad_crc = true; }), GET, 0x01, {}, {0xF1, 0x00, 0x02, 0x01, 0x05, 0xCD, 0xF2}},
    {"garbage", With([](Fault& f) { f.garbage_before = {0x11, 0xF1, 0x22}; }), GET, 0x01, {},
     {0x11, 0xF1, 0x22, 0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2}},
    {"byte by byte", With([](Fault& f) { f.byte_by_byte = true; }), GET, 0x01, {}, MCU_VERSION_ANSWER},
    {"delay", With([](Fault& f) { f.delay = 20ms; }), GET, 0x01, {}, MCU_VERSION_ANSWER},
};

class Faults : public BoardTest {};

TEST_F(Faults, EachFaultBendsTheAnswerOnTheWire) {
    for (const FaultCase& c : FAULT_CASES) {
        SCOPED_TRACE(c.what);
        m_board.InjectFault(c.kind, c.command, c.fault);
        Port().Send(c.kind, c.command, c.request);
        EXPECT_EQ(Port().ReadThroughEnd(), c.wire);
        m_board.ClearFaults();
    }
}

// The swallowed request is recorded; the next request's answer is the first
// to come back.
TEST_F(Faults, NoAnswerSwallowsTheRequest) {
    m_board.InjectFault(GET, 0x01, With([](Fault& f) { f.no_answer = true; }));
    Port().Send(GET, 0x01);
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{2});
    EXPECT_EQ(m_board.RequestCount(), 2u);
}

// The delay is long enough for the board, however busy the machine, to read
// the second request before the first one's answer is due.
TEST_F(Faults, ALateAnswerHoldsUpNoOther) {
    m_board.InjectFault(GET, 0x01, With([](Fault& f) { f.delay = 2s; }));
    Port().Send(GET, 0x01);
    Port().Send(GET, 0x02);
    const auto first = Port().Receive();
    const auto second = Port().Receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->command, 0x02);
    EXPECT_EQ(second->command, 0x01);
    EXPECT_EQ(second->payload, Bytes{5});
}

TEST_F(Faults, TimesCountsTheAnswersAndClearEndsTheRest) {
    m_board.InjectFault(GET, 0x01, With([](Fault& f) {
                            f.payload = Bytes{7};
                            f.times = 2;
                        }));
    m_board.InjectFault(GET, 0x02, With([](Fault& f) { f.payload = Bytes{8}; }));
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{7});
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{7});
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5});
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{8});
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{8});
    m_board.ClearFaults();
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{2});
}

TEST_F(Faults, SkipLetsAnswersPassBeforeTheFaultApplies) {
    m_board.InjectFault(GET, 0x01, With([](Fault& f) {
                            f.payload = Bytes{7};
                            f.times = 1;
                            f.skip = 2;
                        }));
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5});
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5});
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{7});
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5});
}

TEST_F(Faults, AFaultTouchesOnlyItsKindAndCode) {
    m_board.InjectFault(SET, 0x17, With([](Fault& f) { f.status = 3; }));
    EXPECT_EQ(Exchange(GET, 0x17), Bytes{1});
    EXPECT_EQ(Exchange(SET, 0x18, {1}), OK);
    EXPECT_EQ(Exchange(SET, 0x17, {0}), Bytes{3});
}

}  // namespace
}  // namespace vrxsim::test
