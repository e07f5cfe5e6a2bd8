// The board on the wire: exact frames, reads answering what writes stored,
// the answer shapes the host expects, and what the board leaves unanswered.
#include <gtest/gtest.h>

#include "VRX4620.h"
#include "board.h"
#include "sim_board_fixture.h"

namespace vrxsim::test {
namespace {

struct WireCase {
    const char* what;
    Bytes request;
    Bytes answer;
};

// Frames as the host sends them and the bytes the board must answer.
const WireCase WIRE_CASES[] = {
    {"MCU version 5", {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2}, {0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2}},
    {"save to flash", {0xF1, 0x00, 0x03, 0x20, 0x01, 0x48, 0xF2}, {0xF1, 0x00, 0x03, 0x20, 0x01, 0x48, 0xF2}},
    // A time-out of 2 s is not what the host sends: status 0, whose CRC F0 is escaped.
    {"escaped CRC in the answer", RequestFrame(SET, 0x1D, {0x02}), {0xF1, 0x00, 0x03, 0x1D, 0x00, 0xF0, 0x00, 0xF2}},
    {"SIM select", {0xF1, 0x00, 0x03, 0x2D, 0x00, 0x01, 0xA6, 0xF2}, {0xF1, 0x00, 0x03, 0x2D, 0x01, 0x1E, 0xF2}},
};

class WireFrames : public BoardTest {};

TEST_F(WireFrames, AnswersTheWorkedFramesByteForByte) {
    for (const WireCase& c : WIRE_CASES) {
        SCOPED_TRACE(c.what);
        Port().Write(c.request);
        EXPECT_EQ(Port().ReadThroughEnd(), c.answer);
    }
}

TEST_F(WireFrames, RecordsEachDecodedRequestWithItsFrame) {
    const Bytes frame = RequestFrame(SET, 0x2D, {0x00, 0x01});
    Port().Write(frame);
    ASSERT_TRUE(m_board.WaitForRequests(1, 10s));
    const auto requests = m_board.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, SET);
    EXPECT_EQ(requests[0].command, 0x2D);
    EXPECT_EQ(requests[0].payload, (Bytes{0x00, 0x01}));
    EXPECT_EQ(requests[0].frame, frame);
    m_board.ClearRequests();
    EXPECT_EQ(m_board.RequestCount(), 0u);
}

// Noise ahead of a frame, a frame cut short by a new start byte, a bad CRC and
// a three-byte message: only whole, sound requests are answered and recorded.
TEST_F(WireFrames, AnswersOnlySoundFramesInANoisyStream) {
    Bytes bad_crc = RequestFrame(GET, 0x02, {});
    bad_crc[bad_crc.size() - 2] ^= 0x01;
    const Bytes junk_and_a_cut_frame = {0x00, 0x55, 0xF2, 0xF1, 0x00, 0x02};
    const Bytes three_byte_message = {0xF1, 0x00, 0x02, 0x02, 0xF2};  // its CRC doubles as command 2

    for (const Bytes& part : {junk_and_a_cut_frame, bad_crc, three_byte_message, RequestFrame(GET, 0x01, {})}) {
        Port().Write(part);
    }
    const auto answer = Port().Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->command, 0x01);
    EXPECT_EQ(m_board.RequestCount(), 1u);
}

TEST_F(WireFrames, LeavesUnknownCodesKindsAndGroupsUnanswered) {
    Port().Send(SET, 0x01, {0x05});    // no write under this code
    Port().Send(GET, 0x08, {});        // no read under this code
    Port().Send(0x05, 0x01, {});       // no such kind
    Port().Write(MessageFrame(0x06, GET, 0x01, {}));  // group 6
    const auto answer = Exchange(GET, 0x02);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Bytes{2});  // the first answer is the one to the last request
}

// Every read answers exactly the length the host accepts for its code.
TEST_F(WireFrames, EveryReadAnswersItsLength) {
    const std::pair<std::uint8_t, std::size_t> reads[] = {
        {0x01, 1}, {0x02, 1}, {0x03, 1}, {0x04, 1}, {0x0A, 1}, {0x0B, 2}, {0x10, 1}, {0x11, 1}, {0x12, 1}, {0x13, 3},
        {0x15, 1}, {0x16, 1}, {0x17, 1}, {0x18, 1}, {0x19, 1}, {0x1B, 1}, {0x1C, 2}, {0x21, 1}, {0x22, 1}, {0x24, 2},
        {0x2D, 1}, {0x32, 1}, {0x33, 5}, {0x36, 1}, {0x37, 1}, {0x41, 3}, {0x42, 6}, {0x43, 1}, {0x44, 1}};
    for (const auto& [code, length] : reads) {
        SCOPED_TRACE(static_cast<int>(code));
        const auto answer = Exchange(GET, code, code == 0x2D ? Bytes{0x00} : Bytes{});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->size(), length);
    }
}

struct Coherence {
    std::uint8_t write_code;
    Bytes written;
    std::uint8_t read_code;
    Bytes read_request;
    Bytes read_back;
};

// A write of every family, then the read that shows it.
const Coherence COHERENCE[] = {
    {0x11, {0xAA}, 0x11, {}, {0xAA}},
    {0x12, {3}, 0x12, {}, {3}},
    {0x13, {23, 59, 58}, 0x13, {}, {23, 59, 58}},
    {0x15, {0x0B}, 0x15, {}, {0x0B}},
    {0x16, {0x08}, 0x16, {}, {0x08}},
    {0x17, {0x00}, 0x17, {}, {0x00}},
    {0x18, {0x00}, 0x18, {}, {0x00}},
    {0x19, {0x05}, 0x19, {}, {0x05}},
    {0x1B, {1}, 0x1B, {}, {1}},
    {0x1C, {0x80}, 0x1C, {}, {0x80, 30}},
    {0x1D, {200}, 0x1C, {}, {0x80, 200}},  // the enable written just before stays
    {0x21, {0x0B}, 0x21, {}, {0x0B}},
    {0x2D, {0x00, 0x01}, 0x2D, {0x00}, {0x01}},
    {0x33, {0, 1, 2, 0, 1}, 0x33, {}, {0, 1, 2, 0, 1}},
    {0x36, {1}, 0x36, {}, {1}},
    {0x37, {1}, 0x37, {}, {1}},
    {0x41, {100, 0, 50}, 0x41, {}, {100, 0, 50}},
    {0x43, {1}, 0x43, {}, {1}},
    {0x23, {0x2D, 1, 0x08}, 0x23, {0x2D, 1}, {0x2D, 0x08}},
};

TEST_F(WireFrames, ReadsAnswerWhatWritesStored) {
    for (const Coherence& c : COHERENCE) {
        SCOPED_TRACE(static_cast<int>(c.write_code));
        EXPECT_EQ(Exchange(SET, c.write_code, c.written), OK);
        EXPECT_EQ(Exchange(GET, c.read_code, c.read_request), c.read_back);
    }
}

TEST_F(WireFrames, LoadDefaultsRestoresEverySetting) {
    std::vector<Bytes> defaults;
    for (const Coherence& c : COHERENCE) defaults.push_back(Exchange(GET, c.read_code, c.read_request).value_or(Bytes{}));
    for (const Coherence& c : COHERENCE) EXPECT_EQ(Exchange(SET, c.write_code, c.written), OK);

    EXPECT_EQ(Exchange(SET, 0x08), OK);

    for (std::size_t i = 0; i < std::size(COHERENCE); ++i) {
        const Coherence& c = COHERENCE[i];
        if (c.write_code == 0x23) continue;  // the accelerometer is a part of its own, not an MCU setting
        SCOPED_TRACE(static_cast<int>(c.write_code));
        EXPECT_EQ(Exchange(GET, c.read_code, c.read_request), defaults[i]);
    }
}

// Payloads the host never sends are answered with status 0 and change nothing.
TEST_F(WireFrames, RefusesMalformedWritesWithStatusZero) {
    const std::pair<std::uint8_t, Bytes> writes[] = {
        {0x08, {0x01}},       {0x09, {24, 0, 0}},    {0x09, {0, 0}},     {0x11, {}},           {0x11, {1, 2}},
        {0x12, {4}},          {0x13, {0, 60, 0}},    {0x15, {0x04}},     {0x16, {0x02}},       {0x17, {2}},
        {0x18, {0xFE}},       {0x19, {0x10}},        {0x1B, {2}},        {0x1C, {0x01}},       {0x1D, {2}},
        {0x20, {}},           {0x20, {0x00}},        {0x21, {0x10}},     {0x2D, {0x01}},       {0x2D, {0x01, 0x01}},
        {0x33, {3, 0, 0, 0, 0}}, {0x33, {0, 0, 0, 0}}, {0x36, {2}},     {0x37, {2}},          {0x41, {0, 101, 0}},
        {0x43, {2}},          {0x23, {0x2D, 2, 0x08}}, {0x23, {0x3A, 1, 0}}, {0x23, {0x2D, 0}},   {0x23, {0x2D}},
    };
    for (const auto& [code, payload] : writes) {
        SCOPED_TRACE(static_cast<int>(code));
        EXPECT_EQ(Exchange(SET, code, payload), BAD_REQUEST);
    }
    EXPECT_EQ(Exchange(GET, 0x33), (Bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(Exchange(GET, 0x2D, {0x00}), Bytes{0});
}

TEST_F(WireFrames, FanSpeedsFollowTheSettingsInManualMode) {
    EXPECT_EQ(Exchange(SET, 0x43, {1}), OK);
    EXPECT_EQ(Exchange(SET, 0x41, {100, 0, 50}), OK);
    EXPECT_EQ(Exchange(GET, 0x42), (Bytes{0x88, 0x13, 0x00, 0x00, 0xDC, 0x05}));  // 5000, 0, 1500
}

TEST_F(WireFrames, ReportsWhatTheBoardMeasures) {
    m_board.WithBoard([](Board& b) {
        b.SetIgnition(false);
        b.SetSupplyDecivolts(112);
        b.SetInputFrequency(256);
        b.SetInputs(0x08);
        b.SetPowerType(3);
    });
    EXPECT_EQ(Exchange(GET, 0x0A), Bytes{0});
    EXPECT_EQ(Exchange(GET, 0x0B), (Bytes{112, 0}));
    EXPECT_EQ(Exchange(GET, 0x24), (Bytes{0x00, 0x01}));
    EXPECT_EQ(Exchange(GET, 0x22), Bytes{0x08});
    EXPECT_EQ(Exchange(GET, 0x10), Bytes{3});
}

TEST_F(WireFrames, SetsTheClock) {
    EXPECT_EQ(Exchange(SET, 0x09, {23, 59, 59}), OK);
    TimeOfDay clock;
    m_board.WithBoard([&](Board& b) { clock = b.ClockTime(); });
    EXPECT_EQ(clock.hour, 23);
    EXPECT_EQ(clock.minute, 59);
    EXPECT_EQ(clock.second, 59);
}

TEST_F(WireFrames, SendsEventFrames) {
    m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {VRX4620_ALARM_OVER_VOLTAGE});
    EXPECT_EQ(Port().ReadThroughEnd(), (Bytes{0xF1, 0x00, 0x04, 0x03, 0x01, 0x38, 0xF2}));
    m_board.SendEvent(vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP});
    EXPECT_EQ(Port().ReadThroughEnd(), (Bytes{0xF1, 0x00, 0x04, 0x01, 0x81, 0x08, 0xF2}));
    m_board.SendRaw({0x12, 0x34, 0xF2});
    EXPECT_EQ(Port().ReadThroughEnd(), (Bytes{0x12, 0x34, 0xF2}));
}

// A host that leaves the line echoing would hand every answer back to the
// board; the board must not take its own answers for requests.
TEST_F(WireFrames, DoesNotAnswerItsOwnEchoedAnswers) {
    Port().SetEcho(true);
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5});
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{2});
    EXPECT_EQ(m_board.RequestCount(), 2u);
}

// The host closes and reopens the port; the board keeps answering.
TEST_F(WireFrames, AnswersAfterTheHostReopensThePort) {
    m_port.reset();
    m_port = std::make_unique<HostPort>(m_board.PortPath());
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5});
}

}  // namespace
}  // namespace vrxsim::test
