// The child process every test area runs its programs with: what a test
// relies on when it starts, types to, waits for, signals and drops one.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "support/child_process.h"

namespace vrxtest {
namespace {

// A program's standard error goes with its output unless the test keeps it
// apart; either way the exit code comes with it.
TEST(ChildProcess, KeepsTheStandardErrorApartOnlyWhenAsked) {
    const std::vector<std::string> missing{"ls", "/nonexistent-vrx4620-folder"};
    ChildProcess merged(missing, {"LC_ALL=C"});
    EXPECT_EQ(merged.Wait(), 2);
    EXPECT_TRUE(merged.Output().Has("nonexistent-vrx4620-folder")) << merged.Output().Text();
    EXPECT_TRUE(merged.Errors().Lines().empty());

    ChildProcess apart(missing, {"LC_ALL=C"}, Streams{.errors_apart = true});
    EXPECT_EQ(apart.Wait(), 2);
    EXPECT_TRUE(apart.Output().Lines().empty()) << apart.Output().Text();
    EXPECT_EQ(apart.Errors().Count("nonexistent-vrx4620-folder"), 1) << apart.Errors().Text();
}

TEST(ChildProcess, AGivenVariableReplacesTheInheritedOne) {
    ::setenv("VRX4620_TEST_VARIABLE", "inherited", 1);
    ChildProcess env({"env"}, {"VRX4620_TEST_VARIABLE=given"});
    EXPECT_EQ(env.Wait(), 0);
    ::unsetenv("VRX4620_TEST_VARIABLE");
    EXPECT_EQ(env.Output().Count("VRX4620_TEST_VARIABLE="), 1) << env.Output().Text();
    EXPECT_TRUE(env.Output().Has("VRX4620_TEST_VARIABLE=given")) << env.Output().Text();
}

// What is typed reaches the program; typed after its end, it is lost without
// ending the test program, whose own SIGPIPE stays as it was.
TEST(ChildProcess, TypingAfterTheEndCostsNothing) {
    ChildProcess head({"head", "-n", "1"}, {}, Streams{.input = true});
    head.Type("first line");
    EXPECT_EQ(head.Wait(), 0);
    EXPECT_EQ(head.Output().Lines(), std::vector<std::string>{"first line"});
    head.Type("nobody reads this");
    struct sigaction pipe_signal{};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &pipe_signal), 0);
    EXPECT_EQ(pipe_signal.sa_handler, SIG_DFL);
}

// Dropped while it runs, a child is stopped and reaped: no service or
// simulator outlives its test.
TEST(ChildProcess, DroppedItStopsTheProgram) {
    pid_t pid = -1;
    {
        ChildProcess sleeper({"sleep", "600"});
        ASSERT_TRUE(sleeper.Started());
        pid = sleeper.Pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, AProgramThatCannotStartHasNoExitCode) {
    ChildProcess missing({"/nonexistent-vrx4620-folder/program"});
    EXPECT_FALSE(missing.Started());
    EXPECT_EQ(missing.Wait(), -1);
    EXPECT_FALSE(missing.Output().Has(""));
}

// What a program writes arrives exactly: a last line without its newline is
// a line of its own and stays without it in the bytes.
TEST(ChildProcess, KeepsTheOutputByteForByte) {
    struct Case {
        std::string printed;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"", {}},
        {"one\n", {"one"}},
        {"one\ntwo", {"one", "two"}},
        {"one\n\n{\"partial\": ", {"one", "", "{\"partial\": "}},
    };
    for (const Case& c : cases) {
        ChildProcess printer({"printf", "%s", c.printed});
        EXPECT_EQ(printer.Wait(), 0);
        EXPECT_EQ(printer.Output().Lines(), c.lines) << c.printed;
        EXPECT_EQ(printer.Output().Bytes(), c.printed);
    }
}

// An exit code of 128 + n is the program's own; only a signal's end says so.
TEST(ChildProcess, TellsASignalFromAnExitCodeOfTheSameNumber) {
    ChildProcess exiting({"sh", "-c", "exit 143"});
    EXPECT_EQ(exiting.Wait(), 143);
    EXPECT_FALSE(exiting.EndedBySignal());

    ChildProcess sleeper({"sleep", "600"});
    sleeper.Signal(SIGTERM);
    EXPECT_EQ(sleeper.Wait(), 128 + SIGTERM);
    EXPECT_TRUE(sleeper.EndedBySignal());
}

}  // namespace
}  // namespace vrxtest
