#include "board_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vrxtest {

std::string FreshTraceFile() {
    char path[] = "/tmp/vrx4620-trace-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    ::setenv("VRX4620_TRACE", path, 1);
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
