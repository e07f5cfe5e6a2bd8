#include "stop_signals.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace vrxctl {
namespace {

std::atomic<int> wake_fd{-1};
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

void OnStopSignal(int) {
    int saved_errno = errno;
    stop_requested.store(true);
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wake_fd.load(), &byte, 1);
    errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals(const WakePipe& pipe) {
    wake_fd.store(pipe.WriteEnd());
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_previous_interrupt);
    sigaction(SIGTERM, &action, &m_previous_terminate);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &m_previous_interrupt, nullptr);
    sigaction(SIGTERM, &m_previous_terminate, nullptr);
}

bool StopSignals::Requested() { return stop_requested.load(); }

}  // namespace vrxctl
