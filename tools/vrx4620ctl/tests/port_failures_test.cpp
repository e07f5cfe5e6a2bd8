// The binary when the port or the board fails it: each cause has its own
// message, exit status and JSON error, within about a second.
#include <gtest/gtest.h>

#include <VRX4620.h>
#include <simulated_board.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "tool_process.h"

namespace vrxctl_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint8_t KIND_GET = 0x02;
constexpr std::uint8_t COMMAND_GET_HW_VERSION = 0x02;
constexpr std::uint8_t COMMAND_GET_DTP_VERSION = 0x03;
constexpr std::uint8_t COMMAND_GET_BL_VERSION = 0x04;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NO_SUCH_DEVICE = 3;
constexpr int EXIT_NOT_SERIAL = 4;
constexpr int EXIT_PORT_IN_USE = 6;
constexpr int EXIT_NO_ANSWER = 8;
constexpr int EXIT_BOARD_LOST = 9;

// A scratch folder with a regular file and a FIFO in it.
class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/vrx4620ctl-ports-XXXXXX";
        m_path = ::mkdtemp(name);
        ::close(::open((m_path / "file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ::mkfifo((m_path / "fifo").c_str(), 0600);
    }
    ~ScratchFolder() { fs::remove_all(m_path); }
    std::string operator/(const char* name) const { return m_path / name; }
    std::string Path() const { return m_path; }

private:
    fs::path m_path;
};

void ExpectFailure(const std::vector<std::string>& arguments, int exit_status, const std::string& name,
                   const std::string& says) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ToolResult text = RunTool(arguments);
    EXPECT_EQ(text.exit_code, exit_status);
    EXPECT_NE(text.err.find(says), std::string::npos) << text.err;
    EXPECT_TRUE(text.out.empty()) << text.out;

    std::vector<std::string> with_json = arguments;
    with_json.insert(with_json.begin(), "--json");
    const ToolResult json = RunTool(with_json);
    EXPECT_EQ(json.exit_code, exit_status);
    const nlohmann::json error = nlohmann::json::parse(json.out)["error"];
    EXPECT_EQ(error["code"], exit_status);
    EXPECT_EQ(error["name"], name);
    EXPECT_NE(error["message"].get<std::string>().find(says), std::string::npos) << error;
}

TEST(PortFailures, EachKindOfPathSaysWhatItIs) {
    const ScratchFolder scratch;
    struct Case {
        std::string port;
        int exit_status;
        std::string name;
        std::string says;
    };
    const std::vector<Case> cases = {
        {scratch / "missing", EXIT_NO_SUCH_DEVICE, "no_such_device", "does not exist"},
        {scratch / "missing/ttyS4", EXIT_NO_SUCH_DEVICE, "no_such_device", "does not exist"},
        {"/dev/null", EXIT_NOT_SERIAL, "not_a_serial_device", "is not a serial device"},
        {scratch.Path(), EXIT_NOT_SERIAL, "not_a_serial_device", "(it is a directory)"},
        {scratch / "file", EXIT_NOT_SERIAL, "not_a_serial_device", "(it is a regular file)"},
        {scratch / "fifo", EXIT_NOT_SERIAL, "not_a_serial_device", "(it is a FIFO)"},
    };
    for (const Case& c : cases) ExpectFailure({"--port", c.port, "get", "ignition"}, c.exit_status, c.name, c.says);
}

// Root opens any device; the check needs an ordinary user.
TEST(PortFailures, UnreadablePortGivesTheGroupHint) {
    if (::geteuid() == 0) GTEST_SKIP() << "root is never refused";
    vrxsim::SimulatedBoard board{vrxsim::Options{}};
    ASSERT_TRUE(board.Start());
    ASSERT_EQ(::chmod(board.PortPath().c_str(), 0), 0);
    ExpectFailure({"--port", board.PortPath(), "info"}, 5, "permission_denied", "usermod -aG");
}

// The library in this process holds the port, as another program would.
class PortHeldHere : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ::setenv("VRX4620_PORT", m_board.PortPath().c_str(), 1);
        ::setenv("VRX4620_TRACE", "/dev/null", 1);
        ASSERT_EQ(Connect(), DEV_OK);
    }
    void TearDown() override { Disconnect(); }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{}};
};

TEST_F(PortHeldHere, NamesTheProcessThatHoldsThePort) {
    const std::string holder = "process " + std::to_string(::getpid()) + " (";
    ExpectFailure({"--port", m_board.PortPath(), "info"}, EXIT_PORT_IN_USE, "port_in_use", holder);
}

// The port is let go only once the tool says that it waits, however long the
// tool takes to start.
TEST_F(PortHeldHere, WaitTakesThePortOnceItIsFree) {
    ToolProcess tool({"--wait", "20", "--port", m_board.PortPath(), "get", "ignition"});
    ASSERT_TRUE(tool.Started());
    const bool waiting = tool.ReadUntil(
        [](const ToolResult& so_far) { return so_far.err.find("waiting for it") != std::string::npos; }, 20s);
    Disconnect();
    const ToolResult result = tool.Finish();
    ASSERT_TRUE(waiting) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("waiting for it"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.rfind("ignition: ", 0), 0u) << result.out;
}

// A pseudo-terminal with nobody on the other side: the port opens, nothing
// answers.
class SilentLine : public testing::Test {
protected:
    void SetUp() override {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        m_port = ::ptsname(m_master);
    }
    void TearDown() override { ::close(m_master); }

    int m_master = -1;
    std::string m_port;
};

TEST_F(SilentLine, SaysOnceThatTheBoardDoesNotAnswer) {
    for (const char* command : {"info", "status", "monitor"}) {
        ExpectFailure({"--port", m_port, command}, EXIT_NO_ANSWER, "no_answer",
                      "the board does not answer on " + m_port);
    }
    const ToolResult status = RunTool({"--port", m_port, "status"});
    EXPECT_EQ(status.err, "vrx4620ctl: the board does not answer on " + m_port + "\n");
}

class BoardThatStopsAnswering : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        // The first identity reads after the MCU version: three in a row.
        for (std::uint8_t command : {COMMAND_GET_HW_VERSION, COMMAND_GET_DTP_VERSION, COMMAND_GET_BL_VERSION}) {
            vrxsim::Fault silent;
            silent.no_answer = true;
            silent.times = 1;
            m_board.InjectFault(KIND_GET, command, silent);
        }
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{}};
};

TEST_F(BoardThatStopsAnswering, StatusStopsAfterThreeTimeOutsInARow) {
    const ToolResult result = RunTool({"--port", m_board.PortPath(), "status"});
    EXPECT_EQ(result.exit_code, EXIT_NO_ANSWER);
    // Every line was printed as it was read, up to the third time-out.
    EXPECT_EQ(result.out.rfind("library version:", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("MCU firmware:"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("PCB revision:"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("DTP version:"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("boot loader"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "vrx4620ctl: the board does not answer on " + m_board.PortPath() + "\n");
}

TEST_F(BoardThatStopsAnswering, KeepGoingReadsEveryValue) {
    const ToolResult result = RunTool({"--port", m_board.PortPath(), "status", "--keep-going"});
    EXPECT_EQ(result.exit_code, EXIT_FAILED);
    EXPECT_NE(result.out.find("PCB revision:"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("? (DEV_ERR_TIMEOUT"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ignition:"), std::string::npos) << result.out;
}

// The tool talks to the board through a link of ours, which a restarted
// board can take over as the simulator's --link does.
class LostBoard : public testing::Test {
protected:
    void SetUp() override {
        m_link = "/tmp/vrx4620ctl-link-" + std::to_string(::getpid());
        StartBoard();
    }
    void TearDown() override { fs::remove(m_link); }

    void StartBoard() {
        m_board = std::make_unique<vrxsim::SimulatedBoard>(vrxsim::Options{});
        ASSERT_TRUE(m_board->Start());
        fs::remove(m_link);
        fs::create_symlink(m_board->PortPath(), m_link);
    }

    static bool SaysOnStandardError(ToolProcess& tool, const std::string& text) {
        return tool.ReadUntil([&](const ToolResult& so_far) { return so_far.err.find(text) != std::string::npos; },
                              20s);
    }

    std::string m_link;
    std::unique_ptr<vrxsim::SimulatedBoard> m_board;
};

TEST_F(LostBoard, MonitorEndsWhenTheBoardGoesAway) {
    ToolProcess monitor({"--port", m_link, "monitor", "--check-interval", "0.2"});
    ASSERT_TRUE(SaysOnStandardError(monitor, "monitoring events"));
    m_board.reset();
    EXPECT_TRUE(SaysOnStandardError(monitor, "lost the board on " + m_link));
    EXPECT_EQ(monitor.Finish().exit_code, EXIT_BOARD_LOST);
}

TEST_F(LostBoard, MonitorWithReconnectWaitsForTheBoard) {
    ToolProcess monitor({"--port", m_link, "monitor", "--check-interval", "0.2", "--reconnect"});
    ASSERT_TRUE(SaysOnStandardError(monitor, "monitoring events"));
    m_board.reset();
    ASSERT_TRUE(SaysOnStandardError(monitor, "waiting for it to come back"));
    StartBoard();
    ASSERT_TRUE(SaysOnStandardError(monitor, "the board is back on " + m_link));
    m_board->SendEvent(0x01, {0x81});  // the sleep key
    EXPECT_TRUE(monitor.ReadUntil(
        [](const ToolResult& so_far) { return so_far.out.find("Sleep Key") != std::string::npos; }, 20s));
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Finish().exit_code, 0);
}

}  // namespace
}  // namespace vrxctl_test
