#include "stop_signals.h"

#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vrx::runtime {
namespace {

bool StartedIgnored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

StopSignals::StopSignals(std::initializer_list<int> also) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int taken_back : {SIGINT, SIGTERM}) {
        ::signal(taken_back, SIG_DFL);
        sigaddset(&stops, taken_back);
    }
    for (const int added : also) {
        if (!StartedIgnored(added)) sigaddset(&stops, added);
    }
    if (const int failed = ::pthread_sigmask(SIG_BLOCK, &stops, nullptr); failed != 0) {
        m_error = failed;
        return;
    }
    m_fd = ::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) m_error = errno;
}

StopSignals::~StopSignals() {
    if (m_fd >= 0) ::close(m_fd);
}

bool StopSignals::Take() const {
    bool taken = false;
    signalfd_siginfo signal{};
    while (::read(m_fd, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal)) taken = true;
    return taken;
}

}  // namespace vrx::runtime
