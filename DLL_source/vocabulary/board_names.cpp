#include "board_names.h"

#include <algorithm>
#include <cstdio>

#include "text_parsing.h"

namespace vrxctl {
namespace {

std::string UndefinedText(int value) { return "undefined (" + std::to_string(value) + ")"; }

template <typename Table>
bool IsIndexOf(const Table& table, int value) {
    return value >= 0 && static_cast<std::size_t>(value) < table.size();
}

}  // namespace

std::optional<int> TimerOptionForSeconds(std::span<const TimerChoice> timers, int seconds) {
    auto found = std::ranges::find(timers, seconds, &TimerChoice::seconds);
    if (found == timers.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - timers.begin());
}

std::string TimerSyntax(std::span<const TimerChoice> timers) {
    std::string syntax;
    for (const TimerChoice& timer : timers) {
        if (!syntax.empty()) {
            syntax += '|';
        }
        syntax += ShortDuration(timer.seconds);
    }
    return syntax;
}

std::string TimerText(std::span<const TimerChoice> timers, int option) {
    return IsIndexOf(timers, option) ? std::string(timers[static_cast<std::size_t>(option)].name)
                                     : UndefinedText(option);
}

std::string ThresholdText(int option) {
    if (!IsIndexOf(LOW_BATTERY_THRESHOLDS, option)) {
        return UndefinedText(option);
    }
    const ThresholdSet& set = LOW_BATTERY_THRESHOLDS[static_cast<std::size_t>(option)];
    return std::to_string(option) + " (12 V supply: start-up " + DecivoltText(set.startup_12v) + ", shutdown " +
           DecivoltText(set.shutdown_12v) + "; 24 V supply: start-up " + DecivoltText(set.startup_24v) +
           ", shutdown " + DecivoltText(set.shutdown_24v) + ")";
}

std::optional<LowBatteryShutdown> LowBatteryShutdownFor(int option, int power_type, int supply_millivolts) {
    constexpr int POWER_TYPE_24V = 2;
    constexpr int POWER_TYPE_12V = 3;
    constexpr int WIDE_RANGE_24V_ABOVE_MILLIVOLTS = 18000;
    if (!IsIndexOf(LOW_BATTERY_THRESHOLDS, option) || !IsIndexOf(POWER_TYPE_NAMES, power_type)) return std::nullopt;
    const bool on_24v = power_type == POWER_TYPE_24V ||
                        (power_type != POWER_TYPE_12V && supply_millivolts > WIDE_RANGE_24V_ABOVE_MILLIVOLTS);
    const ThresholdSet& set = LOW_BATTERY_THRESHOLDS[static_cast<std::size_t>(option)];
    const int decivolts = on_24v ? set.shutdown_24v : set.shutdown_12v;
    return LowBatteryShutdown{decivolts, DecivoltText(decivolts) + " (low-battery option " + std::to_string(option) +
                                             ", " + (on_24v ? "24" : "12") + " V supply)"};
}

std::optional<std::string> SupplyFloorProblem(int floor_millivolts, const LowBatteryShutdown& shutdown) {
    constexpr int MILLIVOLTS_PER_DECIVOLT = 100;
    if (floor_millivolts > shutdown.decivolts * MILLIVOLTS_PER_DECIVOLT) return std::nullopt;
    return std::to_string(floor_millivolts) + " mV is not above the MCU's low-battery shutdown at " + shutdown.text +
           ": the MCU would cut the power before the floor acts";
}

std::string PowerTypeText(int type) {
    return IsIndexOf(POWER_TYPE_NAMES, type) ? std::string(POWER_TYPE_NAMES[static_cast<std::size_t>(type)])
                                             : UndefinedText(type);
}

std::vector<std::string_view> AlarmNames(unsigned int alarm_code) {
    std::vector<std::string_view> names;
    for (const AlarmBitName& alarm : ALARM_BIT_NAMES) {
        if ((alarm_code & alarm.bit) != 0) {
            names.push_back(alarm.name);
        }
    }
    return names;
}

std::string McuFirmwareText(int version) {
    char text[32];
    std::snprintf(text, sizeof text, "VRX46M%02d", version);
    return text;
}

std::string PcbRevisionText(int revision) {
    constexpr int LETTERS = 26;
    if (revision < 0 || revision >= LETTERS) {
        return UndefinedText(revision);
    }
    return std::string(1, static_cast<char>('A' + revision));
}

std::string MillivoltText(int millivolts) {
    char text[32];
    std::snprintf(text, sizeof text, "%2.1f V", millivolts / 1000.0);
    return text;
}

std::string DecivoltText(int tenths) { return MillivoltText(tenths * 100); }

}  // namespace vrxctl
