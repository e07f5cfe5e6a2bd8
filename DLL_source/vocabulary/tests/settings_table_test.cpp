#include "settings_table.h"

#include <gtest/gtest.h>

#include <set>

#include "local_clock.h"

namespace vrxctl {
namespace {

const Setting& Named(std::string_view name) {
    const Setting* setting = FindSetting(name);
    EXPECT_NE(setting, nullptr) << name;
    return *setting;
}

TEST(SettingsTable, EveryRowIsUsableAndNamedOnce) {
    std::set<std::string_view> names;
    for (const Setting& setting : Settings()) {
        SCOPED_TRACE(setting.name);
        EXPECT_TRUE(names.insert(setting.name).second);
        EXPECT_FALSE(setting.fields.empty());
        EXPECT_TRUE(setting.Readable() || setting.Writable());
        EXPECT_FALSE(setting.help.empty());
        EXPECT_FALSE(setting.ArgumentSyntax().empty());
    }
}

TEST(SettingsTable, OffersTheSettingsATechnicianExpects) {
    for (std::string_view name : {"power-off-delay", "power-on-delay", "low-battery", "rtc-clock", "wake-up-time",
                                  "rtc-wakeup", "wwan", "wifi", "bluetooth", "gps", "usb", "sim", "watchdog",
                                  "outputs", "leds", "fan-values", "fan-mode", "ext-12v", "wake-on-lan"}) {
        EXPECT_TRUE(Named(name).Writable()) << name;
    }
    for (std::string_view name : {"ignition", "supply-voltage", "input-frequency", "power-type", "inputs", "fan-rpm"}) {
        EXPECT_TRUE(Named(name).Readable()) << name;
        EXPECT_FALSE(Named(name).Writable()) << name;
    }
    EXPECT_FALSE(Named("rtc-clock").Readable());
}

struct ArgumentCase {
    std::string_view setting;
    std::vector<std::string> arguments;
    std::optional<Values> values;  // nullopt: refused
};

class SettingArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(SettingArguments, ParseToTheExportsValues) {
    const ArgumentCase& c = GetParam();
    ParseOutcome outcome = Named(c.setting).ParseArguments(c.arguments);
    EXPECT_EQ(outcome.value, c.values);
    EXPECT_EQ(outcome.error.empty(), c.values.has_value()) << outcome.error;
}

const ArgumentCase ARGUMENT_CASES[] = {
    {"power-off-delay", {"5m"}, Values{2, 1}},
    {"power-off-delay", {"5", "Mins"}, Values{2, 1}},
    {"power-off-delay", {"18h"}, Values{7, 1}},
    {"power-off-delay", {"off"}, Values{KEEP_CURRENT, 0}},
    {"power-off-delay", {"ON"}, Values{KEEP_CURRENT, 1}},
    {"power-off-delay", {"5m", "off"}, Values{2, 0}},
    {"power-off-delay", {"5 min on"}, Values{2, 1}},
    {"power-off-delay", {"off", "5m"}, std::nullopt},
    {"power-off-delay", {"10s"}, std::nullopt},  // only on the power-on list
    {"power-off-delay", {"5"}, std::nullopt},
    {"power-on-delay", {"10s"}, Values{0, 1}},
    {"power-on-delay", {"15m"}, Values{5, 1}},
    {"power-on-delay", {"18h"}, std::nullopt},
    {"low-battery", {"3"}, Values{3}},
    {"low-battery", {"4"}, std::nullopt},
    {"wake-up-time", {"06:30:00"}, Values{6, 30, 0}},
    {"wake-up-time", {"now"}, std::nullopt},
    {"wake-up-time", {"25:00:00"}, std::nullopt},
    {"rtc-clock", {"23:59:59"}, Values{23, 59, 59}},
    {"rtc-wakeup", {"on"}, Values{1}},
    {"wwan", {"1", "0", "1"}, Values{1, 0, 1}},
    {"wwan", {"on", "off", "on"}, Values{1, 0, 1}},
    {"wwan", {"1", "0"}, std::nullopt},
    {"wwan", {"1", "0", "1", "1"}, std::nullopt},
    {"wifi", {"on"}, Values{1, 1}},
    {"wifi", {"on", "off"}, Values{1, 0}},
    {"bluetooth", {"2"}, std::nullopt},
    {"usb", {"1", "0", "1", "0"}, Values{1, 0, 1, 0}},
    {"sim", {"internal"}, Values{1}},
    {"sim", {"0"}, Values{0}},
    {"watchdog", {"on", "30"}, Values{1, 30}},
    {"watchdog", {"off"}, Values{0, KEEP_CURRENT}},
    {"watchdog", {"on", "2"}, std::nullopt},
    {"watchdog", {"on", "256"}, std::nullopt},
    {"outputs", {"high", "low", "1", "0"}, Values{1, 0, 1, 0}},
    {"leds", {"red", "off", "green", "off", "red"}, Values{1, 0, 2, 0, 1}},
    {"leds", {"red", "off", "blue", "off", "red"}, std::nullopt},
    {"fan-values", {"37", "0", "100"}, Values{37, 0, 100}},
    {"fan-values", {"37", "0", "101"}, std::nullopt},
    {"fan-mode", {"manual"}, Values{1}},
    {"ext-12v", {"off"}, Values{0}},
    {"wake-on-lan", {"on"}, Values{1}},
};
INSTANTIATE_TEST_SUITE_P(Table, SettingArguments, testing::ValuesIn(ARGUMENT_CASES));

TEST(SettingArguments, RefusalsNameTheAllowedValues) {
    ParseOutcome led = Named("leds").ParseArguments(std::vector<std::string>{"red", "off", "blue", "off", "red"});
    EXPECT_EQ(led.error, "leds LED3 takes off|red|green (or 0..2), not 'blue'");
    ParseOutcome delay = Named("power-off-delay").ParseArguments(std::vector<std::string>{"7m"});
    EXPECT_EQ(delay.error, "power-off-delay takes 20s|1m|5m|10m|30m|1h|6h|18h [on|off], or on|off, not '7m'");
    ParseOutcome count = Named("fan-values").ParseArguments(std::vector<std::string>{"1"});
    EXPECT_EQ(count.error, "fan-values takes CPU TOP KIT (each 0..100), not '1'");
}

TEST(SettingArguments, NowIsTheComputersTime) {
    TimeOfDay before = LocalTimeOfDay();
    ParseOutcome outcome = Named("rtc-clock").ParseArguments(std::vector<std::string>{"now"});
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ((*outcome.value)[0], before.hour);  // flaky only across an hour boundary
}

// A log line's stamp is the JSON stamp's local date and time, to the millisecond.
TEST(LocalClock, TheLogStampIsTheTimestampWithoutItsOffset) {
    const auto when = std::chrono::system_clock::now();
    std::string expected = LocalTimestamp(when).substr(0, 23);
    expected[10] = ' ';
    EXPECT_EQ(LocalLogStamp(when), expected);
    EXPECT_EQ(LocalLogStamp(when).size(), 23u);
}

TEST(SettingTexts, ValuesShowWithTheirMeaning) {
    const std::tuple<std::string_view, Values, std::string_view> cases[] = {
        {"supply-voltage", {12400}, "12.4 V"},
        {"ignition", {1}, "on"},
        {"power-off-delay", {2, 1}, "5 minutes (enabled)"},
        {"power-on-delay", {0, 0}, "10 seconds (disabled)"},
        {"fan-rpm", {3000, 0, 65535}, "CPU 3000 rpm, top 0 rpm, kit 65535 rpm"},
        {"watchdog", {1, 30}, "on, time-out 30 seconds"},
        {"wake-up-time", {6, 30, 0}, "06:30:00"},
        {"leds", {1, 0, 2, 0, 3}, "LED1 red, LED2 off, LED3 green, LED4 off, LED5 undefined (3)"},
        {"library-version", {1, 1}, "1.1"},
        {"mcu-firmware", {5}, "VRX46M05"},
        {"pcb-revision", {1}, "B"},
        {"power-type", {2}, "24V"},
        {"sim", {0}, "external"},
    };
    for (const auto& [name, values, text] : cases) {
        EXPECT_EQ(Named(name).Describe(values), text) << name;
    }
}

TEST(SettingTexts, JsonCarriesNumbersWithMeaningsAlongsideAndSwitchesAsBooleans) {
    Json delay = Named("power-off-delay").ToJson(Values{2, 1});
    EXPECT_EQ(delay["option"], 2);
    EXPECT_EQ(delay["option_meaning"], "5 minutes");
    EXPECT_EQ(delay["enabled"], true);
    EXPECT_FALSE(delay.contains("enabled_meaning"));
    EXPECT_EQ(delay["text"], "5 minutes (enabled)");
    EXPECT_EQ(Named("wifi").ToJson(Values{0, 1}), (Json{{"wifi1", false}, {"wifi_second", true},
                                                         {"text", "WiFi 1 off, second WiFi switch on"}}));
    EXPECT_EQ(Named("fan-values").JsonKey(), "fan_values");
    Json voltage = Named("supply-voltage").ToJson(Values{12400});
    EXPECT_EQ(voltage["millivolts"], 12400);
    EXPECT_EQ(voltage["millivolts_meaning"], "12.4 V");
}

// What a settings file holds for each value is read back as that value.
TEST(SettingArguments, ArgumentsOfEveryValueParseBackToIt) {
    for (const Setting& setting : Settings()) {
        if (!setting.Writable()) continue;
        SCOPED_TRACE(setting.name);
        for (int pick = 0; pick < 3; ++pick) {
            Values values;
            for (const Field& field : setting.fields) {
                const ValueFormat& format = *field.format;
                const int max = format.max > format.min ? format.max : 23;  // the clocks' hours
                values.push_back(pick == 0 ? format.min : pick == 1 ? max : (format.min + max) / 2);
            }
            const std::vector<std::string> arguments = setting.Arguments(values);
            ParseOutcome parsed = setting.ParseArguments(arguments);
            EXPECT_EQ(parsed.value, values) << testing::PrintToString(arguments) << parsed.error;
        }
    }
}

// apply writes in the table's order, which must be one the board accepts.
TEST(SettingsTable, ASettingComesAfterWhatItDependsOn) {
    auto position = [](std::string_view name) { return &Named(name) - Settings().data(); };
    EXPECT_LT(position("rtc-clock"), position("wake-up-time"));
    EXPECT_LT(position("wake-up-time"), position("rtc-wakeup"));
    EXPECT_LT(position("fan-values"), position("fan-mode"));
}

struct ItemCase {
    std::string_view item;
    std::vector<std::string> arguments;
    std::optional<std::size_t> index;  // nullopt: refused
    int value = 0;
};

class ItemArguments : public testing::TestWithParam<ItemCase> {};

TEST_P(ItemArguments, NameOneFieldOfTheWholeSetting) {
    const ItemCase& c = GetParam();
    const ItemSetting* item = FindItemSetting(c.item);
    ASSERT_NE(item, nullptr);
    Checked<ItemChange> change = item->ParseArguments(c.arguments);
    ASSERT_EQ(change.value.has_value(), c.index.has_value()) << change.error;
    if (c.index) {
        EXPECT_EQ(change.value->index, *c.index);
        EXPECT_EQ(change.value->value, c.value);
    }
}

const ItemCase ITEM_CASES[] = {
    {"led", {"1", "red"}, 0, 1},     {"led", {"5", "GREEN"}, 4, 2}, {"led", {"6", "red"}, std::nullopt},
    {"led", {"0", "red"}, std::nullopt}, {"led", {"2", "blue"}, std::nullopt}, {"led", {"2"}, std::nullopt},
    {"output", {"4", "high"}, 3, 1}, {"output", {"5", "low"}, std::nullopt},
    {"output", {"1", "low", "high"}, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Table, ItemArguments, testing::ValuesIn(ITEM_CASES));

}  // namespace
}  // namespace vrxctl
