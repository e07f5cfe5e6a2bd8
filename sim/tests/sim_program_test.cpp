// The vrx4620-sim program itself, run as a child process: one simulator per
// link, a state file it can write checked at start-up, and no console needed to
// keep answering.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim_board_fixture.h"
#include "support/child_process.h"

namespace vrxsim::test {
namespace {

namespace fs = std::filesystem;

using vrxtest::ChildProcess;
using vrxtest::Streams;

enum class Input { DevNull, EndedPipe };

// The command that runs vrx4620-sim with `arguments`.
std::vector<std::string> Sim(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VRX4620_SIM_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

constexpr Streams ERRORS_APART{.errors_apart = true};

// The first line of its output, the pseudo-terminal's path; empty when it
// ended without one.
std::string PortPath(const ChildProcess& program) {
    return program.Output().WaitFor("") < 0 ? std::string() : program.Output().Lines().front();
}

bool Answers(const std::string& port) {
    HostPort host(port);
    return host.IsOpen() && host.Exchange(GET, 0x01).has_value();
}

bool Exists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

std::set<fs::path> Listing(const fs::path& dir) {
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) paths.insert(entry.path());
    return paths;
}

class SimProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) /
                ("vrx4620-sim-program-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_link = (m_dir / "board").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_dir;
    std::string m_link;
};

TEST_F(SimProgramTest, ASecondSimulatorOnTheSameLinkIsRefused) {
    ChildProcess first(Sim({"--link", m_link}), {}, ERRORS_APART);
    const std::string port = PortPath(first);
    ASSERT_FALSE(port.empty()) << first.Errors().Bytes();

    ChildProcess second(Sim({"--link", m_link}), {}, ERRORS_APART);
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Errors().Bytes().find(m_link + " is in use"), std::string::npos) << second.Errors().Bytes();
    EXPECT_EQ(fs::read_symlink(m_link), port);
    EXPECT_TRUE(Answers(m_link));

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(Exists(m_link));
    EXPECT_FALSE(Exists(m_link + ".lock"));
}

TEST_F(SimProgramTest, ALinkLeftByAKilledSimulatorIsTakenOver) {
    ChildProcess killed(Sim({"--link", m_link}), {}, ERRORS_APART);
    ASSERT_FALSE(PortPath(killed).empty()) << killed.Errors().Bytes();
    killed.Signal(SIGKILL);
    ASSERT_EQ(killed.Wait(), 128 + SIGKILL);
    ASSERT_TRUE(Exists(m_link));

    ChildProcess next(Sim({"--link", m_link}), {}, ERRORS_APART);
    const std::string port = PortPath(next);
    ASSERT_FALSE(port.empty()) << next.Errors().Bytes();
    EXPECT_EQ(fs::read_symlink(m_link), port);
    EXPECT_TRUE(Answers(m_link));
}

TEST_F(SimProgramTest, AStateFileThatCannotBeWrittenIsRefusedAtStartUp) {
    fs::create_directory(m_dir / "directory");
    std::ofstream(m_dir / "file") << "not a directory\n";
    fs::create_directory(m_dir / "read-only");
    fs::permissions(m_dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* state;
        const char* reason;
        bool needs_permissions;  // root writes whatever the permission bits say
    };
    const Case cases[] = {
        {"missing/board.state", "No such file or directory", false},
        {"directory", "it is a directory", false},
        {"file/board.state", "is not a directory", false},
        {"read-only/board.state", "Permission denied", true},
    };
    const auto before = Listing(m_dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.needs_permissions && ::geteuid() == 0) continue;
        const std::string state = (m_dir / c.state).string();
        ChildProcess program(Sim({"--state", state, "--link", m_link}), {}, ERRORS_APART);
        EXPECT_EQ(program.Wait(), 1);
        EXPECT_NE(program.Errors().Bytes().find("cannot keep the state in " + state + ": "), std::string::npos)
            << program.Errors().Bytes();
        EXPECT_NE(program.Errors().Bytes().find(c.reason), std::string::npos) << program.Errors().Bytes();
        EXPECT_EQ(Listing(m_dir), before);
    }
}

TEST_F(SimProgramTest, AReadOnlyStateFileInAWritableDirectoryLoadsAndIsSavedOver) {
    const fs::path state = m_dir / "board.state";
    std::ofstream(state) << "leds 0 1 2 0 1\n";
    fs::permissions(state, fs::perms::owner_read);
    ChildProcess program(Sim({"--state", state.string(), "--link", m_link}), {}, ERRORS_APART);
    ASSERT_FALSE(PortPath(program).empty()) << program.Errors().Bytes();
    HostPort host(m_link);
    EXPECT_EQ(host.Exchange(GET, 0x33), (Bytes{0, 1, 2, 0, 1}));
    EXPECT_EQ(host.Exchange(SET, 0x20, {0x01}), OK);  // save to flash
    std::ostringstream saved;
    saved << std::ifstream(state).rdbuf();
    EXPECT_EQ(saved.str().rfind("# VRX4620 simulated board settings\n", 0), 0u) << saved.str();
    EXPECT_NE(saved.str().find("leds 0 1 2 0 1\n"), std::string::npos) << saved.str();
}

TEST_F(SimProgramTest, WithoutConsoleInputItKeepsAnswering) {
    for (const Input input : {Input::DevNull, Input::EndedPipe}) {
        SCOPED_TRACE(input == Input::DevNull ? "/dev/null" : "an ended pipe");
        ChildProcess program(Sim({"--link", m_link}), {},
                             Streams{.input = input == Input::EndedPipe, .errors_apart = true});
        program.EndInput();
        ASSERT_FALSE(PortPath(program).empty()) << program.Errors().Bytes();
        ASSERT_GE(program.Errors().WaitFor("the console is off"), 0) << program.Errors().Bytes();
        EXPECT_TRUE(Answers(m_link));
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0);
    }
}

}  // namespace
}  // namespace vrxsim::test
