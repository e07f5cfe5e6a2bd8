#include "thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace vrx::platform {

std::optional<int> RaiseToTimeCritical(std::thread& thread) {
    const pthread_t handle = thread.native_handle();
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(handle, SCHED_FIFO, &param) != 0) return std::nullopt;
    int policy = 0;
    if (pthread_getschedparam(handle, &policy, &param) != 0) return std::nullopt;
    return param.sched_priority;
}

}  // namespace vrx::platform
