#include "local_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>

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

// "YYYY-MM-DD" into the calendar's date; the rest of `text` after it.
std::optional<std::string_view> ReadDate(std::string_view text, std::tm& calendar) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = ParseDecimal(text.substr(0, 4));
    const auto month = ParseDecimal(text.substr(5, 2));
    const auto day = ParseDecimal(text.substr(8, 2));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    calendar.tm_year = *year - 1900;
    calendar.tm_mon = *month - 1;
    calendar.tm_mday = *day;
    return text.substr(10);
}

// "+01:00", "-03:30" or "Z": seconds east of UTC.
std::optional<long> ReadOffset(std::string_view text) {
    if (text == "Z" || text == "z") return 0;
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    const auto hours = ParseDecimal(text.substr(1, 2));
    const auto minutes = ParseDecimal(text.substr(4, 2));
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    const long seconds = (*hours * 60L + *minutes) * 60L;
    return text[0] == '-' ? -seconds : seconds;
}

int MillisecondOfSecond(std::chrono::system_clock::time_point when) {
    constexpr long long MILLISECONDS_PER_SECOND = 1000;
    const long long milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return static_cast<int>(milliseconds % MILLISECONDS_PER_SECOND);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseMoment(std::string_view text) {
    std::tm calendar = LocalCalendarTime(std::chrono::system_clock::now());
    std::string_view rest = text;
    if (const auto after_date = ReadDate(text, calendar)) {
        rest = *after_date;
        calendar.tm_hour = calendar.tm_min = calendar.tm_sec = 0;
        if (!rest.empty() && rest[0] != 'T' && rest[0] != ' ') return std::nullopt;
        if (!rest.empty()) rest.remove_prefix(1);
        if (rest.empty()) {
            calendar.tm_isdst = -1;
            return std::chrono::system_clock::from_time_t(std::mktime(&calendar));
        }
    }
    // The time of day, then a fraction and an offset (RFC 3339) or nothing (local).
    const std::size_t end = std::min(rest.find_first_of(".Zz+-"), rest.size());
    const auto time = ParseTimeOfDay(rest.substr(0, end));
    if (!time) return std::nullopt;
    calendar.tm_hour = time->hour;
    calendar.tm_min = time->minute;
    calendar.tm_sec = time->second;
    rest.remove_prefix(end);
    std::chrono::microseconds fraction{0};
    if (!rest.empty() && rest[0] == '.') {
        const std::size_t digits = std::min(rest.find_first_not_of("0123456789", 1), rest.size()) - 1;
        if (digits == 0 || digits > 6) return std::nullopt;
        long long micro = *ParseDecimal(rest.substr(1, digits));
        for (std::size_t i = digits; i < 6; ++i) micro *= 10;
        fraction = std::chrono::microseconds(micro);
        rest.remove_prefix(digits + 1);
    }
    if (rest.empty()) {
        calendar.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&calendar)) + fraction;
    }
    const auto offset = ReadOffset(rest);
    if (!offset || text.size() < 10 || text[4] != '-') return std::nullopt;  // an offset needs the date
    return std::chrono::system_clock::from_time_t(timegm(&calendar) - *offset) + fraction;
}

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
