#include "local_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vrxctl {
namespace {

std::tm LocalCalendarTime(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm calendar{};
    localtime_r(&seconds, &calendar);
    return calendar;
}

// "+01:00", "-03:30", "+00:00".
std::string UtcOffset(long seconds_east) {
    constexpr long SECONDS_PER_MINUTE = 60;
    constexpr long MINUTES_PER_HOUR = 60;
    const long minutes = std::labs(seconds_east) / SECONDS_PER_MINUTE;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", seconds_east < 0 ? '-' : '+', minutes / MINUTES_PER_HOUR,
                  minutes % MINUTES_PER_HOUR);
    return text;
}

int MillisecondOfSecond(std::chrono::system_clock::time_point when) {
    constexpr long long MILLISECONDS_PER_SECOND = 1000;
    const long long milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return static_cast<int>(milliseconds % MILLISECONDS_PER_SECOND);
}

}  // namespace

TimeOfDay LocalTimeOfDay(std::chrono::system_clock::time_point when) {
    std::tm now = LocalCalendarTime(when);
    return {now.tm_hour, now.tm_min, now.tm_sec};
}

std::string LocalTimestamp(std::chrono::system_clock::time_point when) {
    std::tm calendar = LocalCalendarTime(when);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", calendar.tm_year + 1900,
                  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec,
                  MillisecondOfSecond(when), UtcOffset(calendar.tm_gmtoff).c_str());
    return text;
}

std::string LocalLogStamp(std::chrono::system_clock::time_point when) {
    std::tm calendar = LocalCalendarTime(when);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &calendar);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03d", stamp, MillisecondOfSecond(when));
    return text;
}

}  // namespace vrxctl
