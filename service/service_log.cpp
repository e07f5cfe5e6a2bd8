#include "service_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "local_clock.h"

namespace vrxd {
namespace {

// Lines from the broker and the policy's threads never interleave.
std::mutex log_lock;

}  // namespace

void LogLine(const char* format, ...) {
    const std::string stamp = vrxctl::LocalLogStamp(std::chrono::system_clock::now());

    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    const std::lock_guard lock(log_lock);
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), text);
    std::fflush(stderr);
}

}  // namespace vrxd
