// SIGINT and SIGTERM, while an instance lives, ask the main thread to stop
// instead of ending the process: the handler only sets a flag and wakes the pipe.
#pragma once

#include <csignal>

#include "wake_pipe.h"

namespace vrxctl {

class StopSignals {
public:
    explicit StopSignals(const WakePipe& pipe);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool Requested();

private:
    struct sigaction m_previous_interrupt {};
    struct sigaction m_previous_terminate {};
};

}  // namespace vrxctl
