// The link over a real pseudo-terminal: opening, the receiver, the trace.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/board_fixture.h"

namespace vrxtest {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using SerialLink = BoardTest;

TEST_F(SerialLink, RequestAndResponseAreTracedByteForByte) {
    int version = 0;
    ASSERT_EQ(GetMCUVersion(&version), DEV_OK);
    EXPECT_EQ(version, 5);
    Disconnect();
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("Connect to COM5.\r\n"), std::string::npos);
    EXPECT_NE(trace.find("Thread Start."), std::string::npos);
    EXPECT_NE(trace.find("\r\nWrite => f1 00 02 01 ac f2 \r\n"), std::string::npos) << trace;
    // In the answer 05 is the version and 32 the checksum; the Decoding line shows the same bytes
    // without the f1 and f2 that frame them.
    EXPECT_NE(trace.find("Read  <= f1 00 02 01 05 32 f2  CRC:32(32)\r\nDecoding=>  00 02 01 05 32\r\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Disconnect.\r\nThread End."), std::string::npos) << trace;
}

TEST_F(SerialLink, GarbageIsTracedWithoutHeaderAndOverlongBodiesAreReported) {
    Bytes noise = {0x13, 0x37, 0xF2};
    m_board.SendRaw(noise);
    // One start byte, then a body one byte longer than the receive buffer's size. The filler 0x11
    // is neither a start nor an end byte.
    Bytes overlong(1 + vrx::RECEIVE_BUFFER_SIZE + 1, 0x11);
    overlong[0] = 0xF1;
    m_board.SendRaw(overlong);
    int version = 0;
    ASSERT_EQ(GetMCUVersion(&version), DEV_OK);  // resynchronised at the next start byte
    const std::string trace = TraceText();
    // The request's own trace may come in between; no frame header may.
    const auto noise_at = trace.find("13 37 f2 ");
    ASSERT_NE(noise_at, std::string::npos) << trace.substr(0, 200);
    EXPECT_EQ(trace.substr(0, noise_at).find("Read  <= "), std::string::npos);
    EXPECT_EQ(Count(trace, "\r\n   RecvBuffer is not enough\r\n"), 1u);
}

// SetUp has already connected, so this test makes the second connection. The trace must read
// start, end, start: the first end lies between the first start and the last one.
TEST_F(SerialLink, ConnectAgainStopsTheFirstReceiverBeforeStartingTheNext) {
    ASSERT_EQ(Connect(), DEV_OK);
    int version = 0;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    const std::string trace = TraceText();
    const auto first_end = trace.find("Thread End.");
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(Count(trace, "Thread Start."), 2u);
    EXPECT_LT(trace.find("Thread Start."), first_end);
    EXPECT_GT(trace.rfind("Thread Start."), first_end);
}

TEST_F(SerialLink, DisconnectInTheMiddleOfAFrameDropsIt) {
    // The first four bytes of the answer f1 00 02 01 05 32 f2; the last three follow after the
    // reconnect, when they have no start byte ahead of them.
    m_board.SendRaw({0xF1, 0x00, 0x02, 0x01});
    Disconnect();
    ASSERT_EQ(Connect(), DEV_OK);
    // The rest of the old frame arrives after the new receiver started: noise.
    m_board.SendRaw({0x05, 0x32, 0xF2});
    int version = -1;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    EXPECT_EQ(version, 5);
}

// O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the terminal from
// becoming the controlling one of the test. Returns -1 with errno set on failure.
int OpenPort(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }

TEST_F(SerialLink, PortIsExclusiveWhileConnected) {
    const int other = OpenPort(m_board.PortPath());
    if (other >= 0) {  // root opens past TIOCEXCL, but never past the lock
        // A flock lock belongs to the open file description, so this second open conflicts with
        // the library's even though both are in one process.
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        // The settings belong to the terminal, not to the descriptor, so this one shows what
        // Connect set. ICRNL would turn 0x0D into 0x0A, and IXON would take 0x11 and 0x13 as flow
        // control, which binary frames cannot bear.
        termios settings{};
        ASSERT_EQ(::tcgetattr(other, &settings), 0);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(settings.c_iflag & (IXON | ICRNL), 0u);
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
        ::close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
}

TEST_F(SerialLink, DisconnectGivesThePortBackWithItsOwnSettings) {
    Disconnect();
    const int fd = OpenPort(m_board.PortPath());
    ASSERT_GE(fd, 0) << "the port stays taken after Disconnect";
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    // These are flags the link has to switch off for itself, so finding them set again at the end
    // shows that Disconnect restored what Connect found.
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
    ::close(fd);

    ASSERT_EQ(Connect(), DEV_OK);
    int version = 0;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    Disconnect();

    const int again = OpenPort(m_board.PortPath());
    ASSERT_GE(again, 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(again, &after), 0);
    ::close(again);
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
}

TEST_F(SerialLink, EveryByteValuePassesBothWays) {
    char all[64];
    vrxsim::Fault accept;  // the part would refuse a run over its reserved registers
    accept.status = 1;
    Answer(vrx::KIND_SET, 0x23, accept);
    for (int chunk = 0; chunk < 4; ++chunk) {
        // Four chunks of 64 cover 0 to 255: chunk 3 with i = 63 gives 255. Both frame delimiters,
        // 0xF1 and 0xF2, are sent as data along the way.
        for (int i = 0; i < 64; ++i) all[i] = static_cast<char>(chunk * 64 + i);
        ASSERT_EQ(SetGsensorData(1, all, 64), DEV_OK);
        const auto requests = m_board.Requests();
        ASSERT_FALSE(requests.empty());
        const Bytes& payload = requests.back().payload;
        // Two bytes precede the 64 of data, hence the index 2 + i below.
        ASSERT_EQ(payload.size(), 66u);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(payload[2 + static_cast<std::size_t>(i)], chunk * 64 + i);
    }
    Bytes answer = {0x00};
    // The odd values 1 to 253, which include the start byte: v = 120 gives 241, or 0xF1.
    for (int v = 0; v < 127; ++v) answer.push_back(static_cast<std::uint8_t>(v * 2 + 1));
    AnswerWith(vrx::KIND_GET, 0x23, answer);
    char buffer[127] = {};
    ASSERT_EQ(GetGsensorData(0, buffer, 127), DEV_OK);
    for (int v = 0; v < 127; ++v) EXPECT_EQ(static_cast<std::uint8_t>(buffer[v]), v * 2 + 1);
}

// Not a BoardTest, whose SetUp would start the board and connect in the parent before the fork.
TEST(ProgramExit, ExitingWhileConnectedEndsTheProcessNormally) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer does not follow threads started after fork(); the other builds run it";
#endif
    const std::string trace = FreshTraceFile();
    // Forked before any thread starts: a child of a threaded process may
    // inherit a lock that another thread held, and hang on it.
    const pid_t child = ::fork();
    if (child == 0) {
        static vrxsim::SimulatedBoard board(vrxsim::Options{"", false, 1});
        if (!board.Start()) std::_Exit(4);
        ::setenv("VRX4620_PORT", board.PortPath().c_str(), 1);
        // std::exit runs the static destructors while the link is still open. A receiver thread
        // still joinable when its std::thread is destroyed would call std::terminate, and the
        // parent would see a signal instead of exit code 0; 3 and 4 mark a failed Connect or
        // board.
        std::exit(Connect() == DEV_OK ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::unlink(trace.c_str());
}

TEST(SerialLinkClosed, FailedOpenIsTracedAndLeavesTheLinkClosed) {
    const std::string trace = FreshTraceFile();
    ::setenv("VRX4620_PORT", "/nonexistent/vrx4620-port", 1);
    EXPECT_EQ(Connect(), DEV_ERR_NOT_CONNECTED);
    int version = 77;
    EXPECT_EQ(GetMCUVersion(&version), DEV_ERR_NOT_CONNECTED);
    EXPECT_EQ(version, 77);
    // Closing a link that never opened still succeeds and is still traced.
    EXPECT_EQ(Disconnect(), 0);
    const std::string text = ReadFile(trace);
    EXPECT_NE(text.find("CreateFile failed with error " + std::to_string(ENOENT) + ".\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Disconnect.\r\n"), std::string::npos);
    ::unlink(trace.c_str());
}

TEST(SerialLinkClosed, TraceNeverReachesStandardOutput) {
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    ::setenv("VRX4620_PORT", "/nonexistent/vrx4620-port", 1);
    testing::internal::CaptureStdout();
    Connect();
    Disconnect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace vrxtest
