#include "stop_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <poll.h>

namespace vrx::runtime {
namespace {

bool Ignored(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// Each case runs in a child of its own: the signals' set-up is the process's.
class StopSignalsTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// As a shell's background job starts: SIGINT and SIGHUP ignored. The signal
// is sent to the process while a second thread runs, which a signal would
// end unless it is blocked there too.
void StopBySignal(int signal) {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    StopSignals stops({SIGHUP, SIGQUIT});
    if (!stops.Valid()) std::_Exit(10);
    if (Ignored(SIGINT) || !Ignored(SIGHUP)) std::_Exit(11);
    std::thread other([] {
        pollfd never{-1, 0, 0};
        ::poll(&never, 1, 200);
    });
    ::kill(::getpid(), signal);
    pollfd slot{stops.Fd(), POLLIN, 0};
    const bool seen = ::poll(&slot, 1, 10000) == 1 && stops.Take();
    other.join();
    std::_Exit(seen && !stops.Take() ? 0 : 12);
}

TEST_F(StopSignalsTest, AStopSignalReachesTheDescriptorFromAnyThread) {
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) {
        EXPECT_EXIT(StopBySignal(signal), testing::ExitedWithCode(0), "") << strsignal(signal);
    }
}

}  // namespace
}  // namespace vrx::runtime
