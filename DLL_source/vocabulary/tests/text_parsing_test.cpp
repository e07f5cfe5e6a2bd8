#include "text_parsing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vrxctl {
namespace {

struct NumberCase {
    std::string_view text;
    std::optional<int> decimal;
    std::optional<int> decimal_or_hex;
    std::optional<int> hex_byte;
};

TEST(NumberParsing, AcceptsWholeTokensOnly) {
    const NumberCase cases[] = {
        {"0", 0, 0, 0},
        {"45", 45, 45, 0x45},
        {"0A", std::nullopt, std::nullopt, 10},
        {"0x0A", std::nullopt, 10, 10},
        {"0XfF", std::nullopt, 255, 255},
        {"f", std::nullopt, std::nullopt, 15},
        {"1FF", std::nullopt, std::nullopt, std::nullopt},  // more than one byte
        {"0x", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt, std::nullopt},
        {"12 ", std::nullopt, std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDecimal(c.text), c.decimal);
        EXPECT_EQ(ParseDecimalOrHex(c.text), c.decimal_or_hex);
        EXPECT_EQ(ParseHexByte(c.text), c.hex_byte);
    }
}

TEST(TimeOfDayParsing, AcceptsClockTimesWithinTheDay) {
    const std::pair<std::string_view, std::optional<TimeOfDay>> cases[] = {
        {"14:05:09", TimeOfDay{14, 5, 9}},
        {"6:30", TimeOfDay{6, 30, 0}},
        {"00:00:00", TimeOfDay{0, 0, 0}},
        {"23:59:59", TimeOfDay{23, 59, 59}},
        {"24:00:00", std::nullopt},
        {"12:60:00", std::nullopt},
        {"12:00:60", std::nullopt},
        {"12", std::nullopt},
        {"12:00:00:00", std::nullopt},
        {"1:2:3x", std::nullopt},
        {"-1:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseTimeOfDay(text), expected);
    }
}

TEST(TimeOfDayParsing, ATimeShowsAsItIsReadBack) {
    for (const TimeOfDay time : {TimeOfDay{0, 0, 0}, TimeOfDay{6, 30, 0}, TimeOfDay{23, 59, 59}}) {
        const std::string text = TimeOfDayText(time);
        EXPECT_EQ(text.size(), 8u) << text;
        EXPECT_EQ(ParseTimeOfDay(text), time) << text;
    }
    EXPECT_EQ(TimeOfDayText({6, 5, 3}), "06:05:03");
}

TEST(DurationParsing, NeedsAUnitAndAllowsBlanksAndAnyCase) {
    const std::pair<std::string_view, std::optional<int>> cases[] = {
        {"5m", 300},       {"5 min", 300},     {"5 Mins", 300}, {"1Min", 60},    {"20 sec", 20},
        {"20s", 20},       {"1 hour", 3600},   {"18h", 64800},  {"6 HOURS", 21600},
        {"5", std::nullopt}, {"m", std::nullopt}, {"5 fortnights", std::nullopt}, {"-5m", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDurationSeconds(text), expected);
    }
}

TEST(DurationParsing, ShortFormReadsBack) {
    for (int seconds : {10, 20, 30, 60, 300, 900, 3600, 21600, 64800, 90}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(ParseDurationSeconds(ShortDuration(seconds)), seconds);
    }
    EXPECT_EQ(ShortDuration(20), "20s");
    EXPECT_EQ(ShortDuration(300), "5m");
    EXPECT_EQ(ShortDuration(64800), "18h");
}

}  // namespace
}  // namespace vrxctl
