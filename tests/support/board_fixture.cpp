#include "board_fixture.h"

#include <unistd.h>

namespace vrxtest {

void BoardTest::SetUp() {
    ASSERT_TRUE(m_board.Start());
    ::setenv("VRX4620_PORT", m_board.PortPath().c_str(), 1);
    m_trace_path = FreshTraceFile();
    ASSERT_EQ(Connect(), DEV_OK);
}

void BoardTest::TearDown() {
    Disconnect();
    m_board.Stop();
    ::unlink(m_trace_path.c_str());
}

std::string BoardTest::TraceText() const { return ReadFile(m_trace_path); }

void BoardTest::ExpectNothingSent() {
    int version = 0;
    ASSERT_EQ(GetMCUVersion(&version), DEV_OK);
    const auto requests = m_board.Requests();
    ASSERT_EQ(requests.size(), 1u) << "a request reached the MCU";
    EXPECT_EQ(requests[0].command, 0x01);
    m_board.ClearRequests();
}

}  // namespace vrxtest
