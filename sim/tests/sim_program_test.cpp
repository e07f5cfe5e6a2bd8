// The vrx4620-sim program itself, run as a child process: one simulator per
// link, a state file it can write checked at start-up, and no console needed to
// keep answering.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim_board_fixture.h"

extern char** environ;

namespace vrxsim::test {
namespace {

namespace fs = std::filesystem;

// Long enough for a sanitized build on a busy machine; only a fault waits it out.
constexpr auto PATIENCE = 20s;

enum class Input { DevNull, EndedPipe };

enum class ReadEnd { Done, Ended, TimedOut };

// Appends what `fd` gives to `text` until `done(text)`, the end of the stream
// or the deadline.
ReadEnd ReadInto(int fd, std::string& text, const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!done(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ReadEnd::TimedOut;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadEnd::Ended;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return ReadEnd::Done;
}

// A running vrx4620-sim with its standard output and error on pipes.
class SimProgram {
public:
    explicit SimProgram(const std::vector<std::string>& arguments, Input input = Input::DevNull) {
        int out[2], err[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input == Input::DevNull) {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> words = {VRX4620_SIM_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (const int fd : {out[1], err[1], in[0], in[1]}) ::close(fd);  // the pipe's end comes at once
        m_out = out[0];
        m_err = err[0];
    }

    ~SimProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (const int fd : {m_out, m_err}) ::close(fd);
    }

    SimProgram(const SimProgram&) = delete;
    SimProgram& operator=(const SimProgram&) = delete;

    // The first line of its output, the pseudo-terminal's path; empty when it
    // ended without one.
    std::string PortPath() {
        std::string text;
        ReadInto(m_out, text, [](const std::string& t) { return t.find('\n') != std::string::npos; });
        return text.substr(0, text.find('\n'));
    }

    // Whether its standard error came to say `words`.
    bool Says(const std::string& words) {
        return ReadInto(m_err, m_errors, [&](const std::string& t) { return t.find(words) != std::string::npos; }) ==
               ReadEnd::Done;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

    // Its exit status once it ended (128 + the signal that ended it), -1 when it
    // did not end in time.
    int Finish() {
        if (ReadInto(m_err, m_errors, [](const std::string&) { return false; }) != ReadEnd::Ended) return -1;
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const std::string& Errors() const { return m_errors; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_errors;
};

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
    SimProgram first({"--link", m_link});
    const std::string port = first.PortPath();
    ASSERT_FALSE(port.empty()) << first.Errors();

    SimProgram second({"--link", m_link});
    EXPECT_EQ(second.Finish(), 1);
    EXPECT_NE(second.Errors().find(m_link + " is in use"), std::string::npos) << second.Errors();
    EXPECT_EQ(fs::read_symlink(m_link), port);
    EXPECT_TRUE(Answers(m_link));

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_FALSE(Exists(m_link));
    EXPECT_FALSE(Exists(m_link + ".lock"));
}

TEST_F(SimProgramTest, ALinkLeftByAKilledSimulatorIsTakenOver) {
    SimProgram killed({"--link", m_link});
    ASSERT_FALSE(killed.PortPath().empty()) << killed.Errors();
    killed.Signal(SIGKILL);
    ASSERT_EQ(killed.Finish(), 128 + SIGKILL);
    ASSERT_TRUE(Exists(m_link));

    SimProgram next({"--link", m_link});
    const std::string port = next.PortPath();
    ASSERT_FALSE(port.empty()) << next.Errors();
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
        SimProgram program({"--state", state, "--link", m_link});
        EXPECT_EQ(program.Finish(), 1);
        EXPECT_NE(program.Errors().find("cannot keep the state in " + state + ": "), std::string::npos)
            << program.Errors();
        EXPECT_NE(program.Errors().find(c.reason), std::string::npos) << program.Errors();
        EXPECT_EQ(Listing(m_dir), before);
    }
}

TEST_F(SimProgramTest, AReadOnlyStateFileInAWritableDirectoryLoadsAndIsSavedOver) {
    const fs::path state = m_dir / "board.state";
    std::ofstream(state) << "leds 0 1 2 0 1\n";
    fs::permissions(state, fs::perms::owner_read);
    SimProgram program({"--state", state.string(), "--link", m_link});
    ASSERT_FALSE(program.PortPath().empty()) << program.Errors();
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
        SimProgram program({"--link", m_link}, input);
        ASSERT_FALSE(program.PortPath().empty()) << program.Errors();
        ASSERT_TRUE(program.Says("the console is off")) << program.Errors();
        EXPECT_TRUE(Answers(m_link));
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Finish(), 0);
    }
}

}  // namespace
}  // namespace vrxsim::test
