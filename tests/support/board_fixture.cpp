/*
 * Sets up a running board and a connected library for each test and takes both down again. The
 * port and the trace file have to be in place before Connect, and Disconnect comes before the
 * board stops.
 */
#include "board_fixture.h"

#include <unistd.h>

#include "waiting.h"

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

// The trace opens each frame with "Read  <= ".
bool BoardTest::WaitForFramesRead(std::size_t count, std::chrono::milliseconds limit) const {
    return WaitUntil(
        [&] {
            const std::string trace = TraceText();
            std::size_t frames = 0;
            for (auto at = trace.find("Read  <= "); at != std::string::npos; at = trace.find("Read  <= ", at + 1))
                ++frames;
            return frames >= count;
        },
        limit);
}

void BoardTest::ExpectNothingSent() {
    int version = 0;
    ASSERT_EQ(GetMCUVersion(&version), DEV_OK);
    const auto requests = m_board.Requests();
    ASSERT_EQ(requests.size(), 1u) << "a request reached the MCU";
    EXPECT_EQ(requests[0].command, 0x01);
    // Removes the probe's own request, so that the check can be made again later in the same test.
    m_board.ClearRequests();
}

}  // namespace vrxtest
