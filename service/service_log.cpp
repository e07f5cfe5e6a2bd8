#include "service_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <sys/time.h>

namespace vrxd {
namespace {

// Lines from the broker and the policy's threads never interleave.
std::mutex log_lock;

}  // namespace

void LogLine(const char* format, ...) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    const std::lock_guard lock(log_lock);
    std::fprintf(stderr, "%s.%03d %s\n", stamp, static_cast<int>(now.tv_usec / 1000), text);
    std::fflush(stderr);
}

}  // namespace vrxd
