// Prints the board's vocabulary as one JSON object, for the checks of the
// tables kept in other languages (bindings/generate.py --vocabulary): the
// alarm bits, the result codes, the timer and threshold options, the names
// of the settings' values and the accelerometer's limits.
#include <cstdio>

#include "board_names.h"
#include "gsensor_registers.h"
#include "json_value.h"
#include "result_codes.h"
#include "settings_table.h"
#include "value_formats.h"

namespace vrxctl {
namespace {

// Wider than any code the library returns: the negative DEV_ERR_ codes and DEV_OK.
constexpr int LOWEST_RESULT = -64;
constexpr int HIGHEST_RESULT = 1;

Json ResultCodes() {
    Json codes = Json::object();
    for (int code = LOWEST_RESULT; code <= HIGHEST_RESULT; ++code) {
        const ResultDescription description = DescribeResult(code);
        if (description.name.starts_with("DEV_")) codes[description.name] = code;
    }
    return codes;
}

Json Timers(std::span<const TimerChoice> timers) {
    Json list = Json::array();
    for (const TimerChoice& timer : timers) list.push_back({{"seconds", timer.seconds}, {"name", timer.name}});
    return list;
}

Json Names(std::span<const std::string_view> names) {
    Json list = Json::array();
    for (std::string_view name : names) list.push_back(name);
    return list;
}

Json Vocabulary() {
    Json alarms = Json::array();
    for (const AlarmBitName& alarm : ALARM_BIT_NAMES) alarms.push_back({{"bit", alarm.bit}, {"name", alarm.name}});
    Json thresholds = Json::array();
    for (const ThresholdSet& set : LOW_BATTERY_THRESHOLDS) {
        thresholds.push_back({set.startup_12v, set.shutdown_12v, set.startup_24v, set.shutdown_24v});
    }
    Json settings = Json::object();
    for (const Setting& setting : Settings()) {
        Json keys = Json::array();
        for (const Field& field : setting.fields) keys.push_back(field.key);
        settings[std::string(setting.name)] = keys;
    }
    return {
        {"alarm_bits", alarms},
        {"result_codes", ResultCodes()},
        {"power_off_timers", Timers(POWER_OFF_TIMERS)},
        {"power_on_timers", Timers(POWER_ON_TIMERS)},
        {"low_battery_decivolts", thresholds},
        {"power_types", Names(POWER_TYPE_NAMES)},
        {"led_colours", Names(LED_COLOUR_NAMES)},
        {"fan_modes", Names(FAN_MODE_NAMES)},
        {"sim_slots", Names(SIM_SLOT_NAMES)},
        {"setting_fields", settings},
        {"gsensor", {{"last_register", GSENSOR_LAST_REGISTER},
                     {"max_read_count", GSENSOR_MAX_READ_COUNT},
                     {"max_write_count", GSENSOR_MAX_WRITE_COUNT}}},
    };
}

}  // namespace
}  // namespace vrxctl

int main() {
    try {
        std::puts(vrxctl::Vocabulary().dump(2).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vrx4620_vocabulary_json: %s\n", error.what());
        return 1;
    }
}
