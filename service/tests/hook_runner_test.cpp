// The hook scripts: found, run without a shell with the event in their
// environment, their output logged, killed past their time limit.
#include <gtest/gtest.h>

#include <signal.h>

#include "hook_runner.h"
#include "process_support.h"

namespace vrxd {
namespace {

using namespace std::chrono_literals;
using vrxdtest::LineBook;

class HookRunnerTest : public testing::Test {
protected:
    void TearDown() override { vrxdtest::RemoveTree(m_directory); }

    std::string Hook(const std::string& name, const std::string& body) {
        const std::string path = m_directory + "/" + name;
        vrxdtest::WriteFile(path, "#!/bin/sh\n" + body, true);
        return path;
    }

    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
    LineBook m_lines;
    PolicyLog m_log{[this](const std::string& line) { m_lines.Add(line); }};
};

TEST_F(HookRunnerTest, RunsEachExecutableInNameOrderWithTheEventAndLogsItsOutput) {
    Hook("20-second", "echo second \"$VRX4620_EVENT\"\n");
    Hook("10-first", "echo first \"$VRX4620_EVENT\" \"$VRX4620_ALARM\"\necho to stderr >&2\nexit 3\n");
    vrxdtest::WriteFile(m_directory + "/30-not-executable", "#!/bin/sh\necho never\n");
    Hook(".hidden", "echo never\n");
    Hook("40-backup~", "echo never\n");
    {
        HookRunner runner(m_directory, 5s, m_log);
        runner.Run("the alarm", {{"VRX4620_EVENT", "alarm"}, {"VRX4620_ALARM", "low_voltage,fan_error"}});
        ASSERT_TRUE(runner.WaitIdle(20s));
    }
    const int first = m_lines.WaitFor("hook 10-first: first alarm low_voltage,fan_error", 0, 0ms);
    ASSERT_GE(first, 0) << m_lines.Text();
    EXPECT_GE(m_lines.WaitFor("hook 10-first: to stderr", 0, 0ms), 0) << m_lines.Text();
    const int exited = m_lines.WaitFor("hook 10-first: exited with status 3", 0, 0ms);
    EXPECT_GT(exited, first) << m_lines.Text();
    EXPECT_GT(m_lines.WaitFor("hook 20-second: second alarm", 0, 0ms), exited) << m_lines.Text();
    EXPECT_FALSE(m_lines.Has("never")) << m_lines.Text();
}

TEST_F(HookRunnerTest, ReplacesTheServicesOwnValueAndKeepsTheRestOfItsEnvironment) {
    ::setenv("VRX4620_EVENT", "stale", 1);
    ::setenv("VRX4620_HOOK_TEST_KEPT", "kept", 1);
    Hook("env", "echo \"event=$VRX4620_EVENT kept=$VRX4620_HOOK_TEST_KEPT\"\n");
    HookRunner runner(m_directory, 5s, m_log);
    runner.Run("the sleep key", {{"VRX4620_EVENT", "sleep_key"}});
    ASSERT_TRUE(runner.WaitIdle(20s));
    ::unsetenv("VRX4620_EVENT");
    ::unsetenv("VRX4620_HOOK_TEST_KEPT");
    EXPECT_TRUE(m_lines.Has("hook env: event=sleep_key kept=kept")) << m_lines.Text();
}

// The name goes to exec as it is: a shell would run the command inside it.
TEST_F(HookRunnerTest, RunsWithoutAShell) {
    const std::string marker = m_directory + "/marker";
    Hook("odd name; touch marker $(touch marker)", "echo odd ran\n");
    HookRunner runner(m_directory, 5s, m_log);
    runner.Run("the sleep key", {});
    ASSERT_TRUE(runner.WaitIdle(20s));
    EXPECT_TRUE(m_lines.Has("odd ran")) << m_lines.Text();
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

// Gone, or a zombie waiting for its new parent to reap it.
bool ProcessEnded(const std::string& pid) {
    const std::string stat = vrxdtest::ReadWholeFile("/proc/" + pid + "/stat");
    const auto state = stat.find(") ");
    return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
}

TEST_F(HookRunnerTest, KillsAHookAndWhatItStartedPastTheTimeLimit) {
    const std::string child_pid = m_directory + "/child.pid";
    Hook("slow", "sleep 60 &\necho $! > " + child_pid + "\necho waiting\nsleep 60\n");
    Hook("zz-after", "echo after\n");
    HookRunner runner(m_directory, 300ms, m_log);
    const auto started = std::chrono::steady_clock::now();
    runner.Run("the sleep key", {});
    ASSERT_GE(m_lines.WaitFor("hook slow: killed after its time limit (hook_timeout = 0.3 s)"), 0) << m_lines.Text();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_GE(m_lines.WaitFor("hook zz-after: after"), 0) << m_lines.Text();
    EXPECT_TRUE(m_lines.Has("hook slow: waiting"));
    // What the hook started in the background was in its process group.
    std::string pid = vrxdtest::ReadWholeFile(child_pid);
    pid = pid.substr(0, pid.find('\n'));
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(vrxdtest::WaitUntil([&] { return ProcessEnded(pid); })) << "the hook's child " << pid << " still runs";
}

TEST_F(HookRunnerTest, ReturnsAtOnceAndRunsEventsSideBySide) {
    Hook("block", "echo \"$VRX4620_EVENT started\"\nsleep 60\n");
    HookRunner runner(m_directory, 20s, m_log);
    runner.Run("one", {{"VRX4620_EVENT", "one"}});
    runner.Run("two", {{"VRX4620_EVENT", "two"}});
    EXPECT_GE(m_lines.WaitFor("hook block: one started"), 0) << m_lines.Text();
    EXPECT_GE(m_lines.WaitFor("hook block: two started"), 0) << m_lines.Text();
    EXPECT_FALSE(runner.WaitIdle(0ms));
}  // the runner's end kills both

TEST_F(HookRunnerTest, StopsRunningHooksWhenDestroyed) {
    Hook("block", "echo started\nsleep 60\n");
    {
        HookRunner runner(m_directory, 20s, m_log);
        runner.Run("one", {});
        ASSERT_GE(m_lines.WaitFor("hook block: started"), 0) << m_lines.Text();
    }
    EXPECT_TRUE(m_lines.Has("hook block: killed: the service stops")) << m_lines.Text();
}

TEST_F(HookRunnerTest, HooksDoNotInheritBlockedSignals) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    Hook("mask", "grep SigBlk /proc/self/status\n");
    {
        HookRunner runner(m_directory, 5s, m_log);
        runner.Run("one", {});
        EXPECT_TRUE(runner.WaitIdle(20s));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_TRUE(m_lines.Has("SigBlk:\t0000000000000000")) << m_lines.Text();
}

TEST_F(HookRunnerTest, AMissingDirectoryRunsNothing) {
    HookRunner runner(m_directory + "/missing", 5s, m_log);
    runner.Run("one", {});
    EXPECT_TRUE(runner.WaitIdle(0ms));
    EXPECT_TRUE(m_lines.Lines().empty());
}

}  // namespace
}  // namespace vrxd
