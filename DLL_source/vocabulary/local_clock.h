// The computer's local time, the only place the tool and the service ask the
// OS for it, in the forms they show it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "text_parsing.h"

namespace vrxctl {

TimeOfDay LocalTimeOfDay(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
// "2024-05-01T09:05:03.120+02:00": RFC 3339, local time with its offset from UTC.
std::string LocalTimestamp(std::chrono::system_clock::time_point when);
// A moment as a user types it: RFC 3339 as LocalTimestamp writes it (with or
// without the fraction, "Z" or an offset), or local time "YYYY-MM-DD",
// "YYYY-MM-DD HH:MM[:SS]" (or with "T"), or "HH:MM[:SS]" today.
std::optional<std::chrono::system_clock::time_point> ParseMoment(std::string_view text);
// "2024-05-01 09:05:03.120": local time to the millisecond, as log lines begin.
std::string LocalLogStamp(std::chrono::system_clock::time_point when);

}  // namespace vrxctl
