#include "board_names.h"

#include <gtest/gtest.h>

#include "result_codes.h"
#include "value_formats.h"

namespace vrxctl {
namespace {

TEST(BoardNames, NumbersShowAsTheUtilityNamesThem) {
    const std::pair<std::string, std::string> cases[] = {
        {McuFirmwareText(5), "VRX46M05"},
        {McuFirmwareText(123), "VRX46M123"},
        {PcbRevisionText(0), "A"},
        {PcbRevisionText(2), "C"},
        {PcbRevisionText(200), "undefined (200)"},
        {MillivoltText(12400), "12.4 V"},
        {MillivoltText(12345), "12.3 V"},
        {MillivoltText(9000), "9.0 V"},
        {MillivoltText(65535 * 100), "6553.5 V"},
        {PowerTypeText(0), "9~36V(default)"},
        {PowerTypeText(1), "Reserved(9~36)"},
        {PowerTypeText(3), "12V"},
        {PowerTypeText(4), "undefined (4)"},
        {ThresholdText(2), "2 (12 V supply: start-up 12.5 V, shutdown 11.0 V; 24 V supply: start-up 25.0 V, "
                           "shutdown 22.0 V)"},
        {ThresholdText(4), "undefined (4)"},
        {TimerText(POWER_OFF_TIMERS, 0), "20 seconds"},
        {TimerText(POWER_OFF_TIMERS, 7), "18 hours"},
        {TimerText(POWER_ON_TIMERS, 2), "1 minute"},
        {TimerText(POWER_ON_TIMERS, 8), "undefined (8)"},
        {TimerSyntax(POWER_ON_TIMERS), "10s|30s|1m|5m|10m|15m|30m|1h"},
    };
    for (const auto& [shown, expected] : cases) {
        EXPECT_EQ(shown, expected);
    }
}

TEST(BoardNames, TimerOptionsAreFoundByDuration) {
    EXPECT_EQ(TimerOptionForSeconds(POWER_OFF_TIMERS, 300), 2);
    EXPECT_EQ(TimerOptionForSeconds(POWER_ON_TIMERS, 300), 3);
    EXPECT_EQ(TimerOptionForSeconds(POWER_OFF_TIMERS, 10), std::nullopt);
}

TEST(BoardNames, AlarmBitsNameInBitOrderAndIgnoreTheHighBits) {
    using Names = std::vector<std::string_view>;
    EXPECT_EQ(AlarmNames(0x01), (Names{"Over voltage"}));
    EXPECT_EQ(AlarmNames(0x03), (Names{"Over voltage", "Lower voltage"}));
    EXPECT_EQ(AlarmNames(0x1F),
              (Names{"Over voltage", "Lower voltage", "Over temperature", "Lower temperature", "Fan error"}));
    EXPECT_EQ(AlarmNames(0x20), Names{});
    EXPECT_EQ(AlarmNames(0xE8), (Names{"Lower temperature"}));
    EXPECT_EQ(AlarmNames(0), Names{});
}

TEST(ValueFormats, NamesAndNumbersParseWithinRange) {
    struct Case {
        const ValueFormat* format;
        std::string_view token;
        std::optional<int> value;
    };
    const Case cases[] = {
        {&SWITCH_FORMAT, "on", 1},          {&SWITCH_FORMAT, "OFF", 0},       {&SWITCH_FORMAT, "1", 1},
        {&SWITCH_FORMAT, "2", std::nullopt}, {&SWITCH_FORMAT, "yes", std::nullopt},
        {&LED_COLOUR_FORMAT, "green", 2},   {&LED_COLOUR_FORMAT, "blue", std::nullopt},
        {&LEVEL_FORMAT, "high", 1},         {&SIM_SLOT_FORMAT, "internal", 1}, {&FAN_MODE_FORMAT, "manual", 1},
        {&FAN_VALUE_FORMAT, "100", 100},    {&FAN_VALUE_FORMAT, "101", std::nullopt},
        {&WATCHDOG_SECONDS_FORMAT, "3", 3}, {&WATCHDOG_SECONDS_FORMAT, "2", std::nullopt},
        {&WATCHDOG_SECONDS_FORMAT, "255", 255}, {&WATCHDOG_SECONDS_FORMAT, "256", std::nullopt},
        {&LOW_BATTERY_FORMAT, "3", 3},      {&LOW_BATTERY_FORMAT, "4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(c.format->Parse(c.token), c.value);
    }
}

TEST(ValueFormats, TextsAndSyntax) {
    EXPECT_EQ(SWITCH_FORMAT.Text(1), "on");
    EXPECT_EQ(SWITCH_FORMAT.Text(254), "undefined (254)");
    EXPECT_EQ(LED_COLOUR_FORMAT.Text(3), "undefined (3)");
    EXPECT_EQ(RPM_FORMAT.Text(3000), "3000 rpm");
    EXPECT_EQ(WATCHDOG_SECONDS_FORMAT.Text(30), "30 seconds");
    EXPECT_EQ(LED_COLOUR_FORMAT.Syntax(), "off|red|green (or 0..2)");
    EXPECT_EQ(FAN_VALUE_FORMAT.Syntax(), "0..100");
    EXPECT_TRUE(POWER_TYPE_FORMAT.HasMeaning());
    EXPECT_FALSE(RPM_FORMAT.HasMeaning());
}

TEST(ResultCodes, EveryCodeHasAName) {
    const std::pair<int, std::string> cases[] = {
        {1, "DEV_OK"},
        {0, "DEV_ERR_BAD_RESPONSE"},
        {-1, "DEV_ERR_NOT_CONNECTED"},
        {-2, "DEV_ERR_WRITE_FAILED"},
        {-4, "DEV_ERR_TIMEOUT"},
        {-5, "DEV_ERR_THREAD_START"},
        {-6, "DEV_ERR_ARGUMENT_RANGE"},
        {-13, "DEV_ERR_NULL_POINTER"},
        {2, "MCU status 2"},
        {255, "MCU status 255"},
        {-3, "result -3"},
        {256, "result 256"},
    };
    for (const auto& [code, name] : cases) {
        ResultDescription description = DescribeResult(code);
        EXPECT_EQ(description.name, name);
        EXPECT_FALSE(description.sentence.empty());
    }
}

}  // namespace
}  // namespace vrxctl
