// Strict parsers for the tokens a user types: numbers, hexadecimal bytes,
// times of day and durations. Each accepts the whole token or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vrxctl {

std::string ToLower(std::string_view text);

// Decimal digits only, no sign.
std::optional<int> ParseDecimal(std::string_view text);
// Decimal, or hexadecimal with a 0x prefix.
std::optional<int> ParseDecimalOrHex(std::string_view text);
// One byte as one or two hexadecimal digits, with or without 0x: "0A", "0x0a", "f".
std::optional<int> ParseHexByte(std::string_view text);

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const TimeOfDay&) const = default;
};

// HH:MM:SS or HH:MM (seconds 0), within 00:00:00 to 23:59:59.
std::optional<TimeOfDay> ParseTimeOfDay(std::string_view text);
// "06:30:00": the form ParseTimeOfDay reads back, as times of day are shown.
std::string TimeOfDayText(const TimeOfDay& time);

// A number with a unit, blanks anywhere: "5m", "5 min", "1 hour", "20 Sec".
// Gives the duration in seconds; a bare number has no unit and is refused.
std::optional<int> ParseDurationSeconds(std::string_view text);
// The shortest form that ParseDurationSeconds reads back: "20s", "5m", "1h".
std::string ShortDuration(int seconds);

}  // namespace vrxctl
