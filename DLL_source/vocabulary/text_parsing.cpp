#include "text_parsing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace vrxctl {
namespace {

constexpr int SECONDS_PER_MINUTE = 60;
constexpr int SECONDS_PER_HOUR = 3600;

struct DurationUnit {
    std::string_view name;
    int seconds;
};

constexpr std::array DURATION_UNITS{
    DurationUnit{"s", 1},
    DurationUnit{"sec", 1},
    DurationUnit{"secs", 1},
    DurationUnit{"second", 1},
    DurationUnit{"seconds", 1},
    DurationUnit{"m", SECONDS_PER_MINUTE},
    DurationUnit{"min", SECONDS_PER_MINUTE},
    DurationUnit{"mins", SECONDS_PER_MINUTE},
    DurationUnit{"minute", SECONDS_PER_MINUTE},
    DurationUnit{"minutes", SECONDS_PER_MINUTE},
    DurationUnit{"h", SECONDS_PER_HOUR},
    DurationUnit{"hr", SECONDS_PER_HOUR},
    DurationUnit{"hrs", SECONDS_PER_HOUR},
    DurationUnit{"hour", SECONDS_PER_HOUR},
    DurationUnit{"hours", SECONDS_PER_HOUR},
};

std::optional<int> ParseInBase(std::string_view text, int base) {
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::string_view WithoutHexPrefix(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return text.substr(2);
    }
    return text;
}

std::optional<int> ParseTimeField(std::string_view text, int max) {
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    std::optional<int> value = ParseDecimal(text);
    if (!value || *value > max) {
        return std::nullopt;
    }
    return value;
}

std::string WithoutBlanks(std::string_view text) {
    std::string kept;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            kept += c;
        }
    }
    return kept;
}

}  // namespace

std::string ToLower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::optional<int> ParseDecimal(std::string_view text) { return ParseInBase(text, 10); }

std::optional<int> ParseDecimalOrHex(std::string_view text) {
    std::string_view digits = WithoutHexPrefix(text);
    return digits.size() == text.size() ? ParseInBase(text, 10) : ParseInBase(digits, 16);
}

std::optional<int> ParseHexByte(std::string_view text) {
    std::string_view digits = WithoutHexPrefix(text);
    if (digits.empty() || digits.size() > 2) {
        return std::nullopt;
    }
    return ParseInBase(digits, 16);
}

std::optional<TimeOfDay> ParseTimeOfDay(std::string_view text) {
    constexpr int MAX_HOUR = 23;
    constexpr int MAX_MINUTE_OR_SECOND = 59;
    std::size_t first_colon = text.find(':');
    if (first_colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(first_colon + 1);
    std::size_t second_colon = rest.find(':');
    std::string_view minute_text = rest.substr(0, second_colon);
    std::string_view second_text = second_colon == std::string_view::npos ? "0" : rest.substr(second_colon + 1);
    std::optional<int> hour = ParseTimeField(text.substr(0, first_colon), MAX_HOUR);
    std::optional<int> minute = ParseTimeField(minute_text, MAX_MINUTE_OR_SECOND);
    std::optional<int> second = ParseTimeField(second_text, MAX_MINUTE_OR_SECOND);
    if (!hour || !minute || !second) {
        return std::nullopt;
    }
    return TimeOfDay{*hour, *minute, *second};
}

std::string TimeOfDayText(const TimeOfDay& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

std::optional<int> ParseDurationSeconds(std::string_view text) {
    std::string compact = ToLower(WithoutBlanks(text));
    auto unit_start = std::ranges::find_if(compact, [](unsigned char c) { return std::isdigit(c) == 0; });
    std::string_view number(compact.begin(), unit_start);
    std::string_view unit(unit_start, compact.end());
    std::optional<int> count = ParseDecimal(number);
    auto known = std::ranges::find(DURATION_UNITS, unit, &DurationUnit::name);
    constexpr int MAX_COUNT = 1000000;
    if (!count || *count > MAX_COUNT || known == DURATION_UNITS.end()) {
        return std::nullopt;
    }
    return *count * known->seconds;
}

std::string ShortDuration(int seconds) {
    if (seconds != 0 && seconds % SECONDS_PER_HOUR == 0) {
        return std::to_string(seconds / SECONDS_PER_HOUR) + "h";
    }
    if (seconds != 0 && seconds % SECONDS_PER_MINUTE == 0) {
        return std::to_string(seconds / SECONDS_PER_MINUTE) + "m";
    }
    return std::to_string(seconds) + "s";
}

}  // namespace vrxctl
