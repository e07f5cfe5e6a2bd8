#include "thread_priority.h"

#include <pthread.h>
#include <windows.h>

namespace vrx::platform {

// std::thread runs on the POSIX threads of the MinGW run-time, each of which
// is a Windows thread underneath.
std::optional<int> RaiseToTimeCritical(std::thread& thread) {
    const HANDLE handle = reinterpret_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
    if (!handle || !::SetThreadPriority(handle, THREAD_PRIORITY_TIME_CRITICAL)) return std::nullopt;
    const int priority = ::GetThreadPriority(handle);
    if (priority == THREAD_PRIORITY_ERROR_RETURN) return std::nullopt;
    return priority;
}

}  // namespace vrx::platform
