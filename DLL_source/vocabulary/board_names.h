// What the board's numbers mean, in the words a technician knows from the
// utility: timer lists, low-battery thresholds, power types, alarm bits,
// firmware and board revision names.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VRX4620.h"

namespace vrxctl {

struct TimerChoice {
    int seconds;
    std::string_view name;
};

// Delay options: the index into each list is the option number.
inline constexpr std::array<TimerChoice, 8> POWER_OFF_TIMERS{{
    {20, "20 seconds"},
    {60, "1 minute"},
    {300, "5 minutes"},
    {600, "10 minutes"},
    {1800, "30 minutes"},
    {3600, "1 hour"},
    {21600, "6 hours"},
    {64800, "18 hours"},
}};
inline constexpr std::array<TimerChoice, 8> POWER_ON_TIMERS{{
    {10, "10 seconds"},
    {30, "30 seconds"},
    {60, "1 minute"},
    {300, "5 minutes"},
    {600, "10 minutes"},
    {900, "15 minutes"},
    {1800, "30 minutes"},
    {3600, "1 hour"},
}};

std::optional<int> TimerOptionForSeconds(std::span<const TimerChoice> timers, int seconds);
// "20s|1m|5m|..." for usage messages.
std::string TimerSyntax(std::span<const TimerChoice> timers);
std::string TimerText(std::span<const TimerChoice> timers, int option);

// Low-battery protection thresholds, in tenths of a volt.
struct ThresholdSet {
    int startup_12v;
    int shutdown_12v;
    int startup_24v;
    int shutdown_24v;
};
inline constexpr std::array<ThresholdSet, 4> LOW_BATTERY_THRESHOLDS{{
    {115, 105, 230, 210},
    {120, 110, 240, 220},
    {125, 110, 250, 220},
    {125, 115, 250, 230},
}};
std::string ThresholdText(int option);

// The voltage at which the MCU's low-battery protection cuts the power, by
// the option and the supply the board runs on: a 12 V or 24 V board by its
// power type, a 9~36 V board by the supply it reads now (above 18 V: 24 V).
struct LowBatteryShutdown {
    int decivolts = 0;
    std::string text;  // "11.0 V (low-battery option 1, 12 V supply)"
};
std::optional<LowBatteryShutdown> LowBatteryShutdownFor(int option, int power_type, int supply_millivolts);
// Why a supply floor (the service's forced power-off below a voltage) could
// never act: at or under the MCU's shutdown the MCU cuts the power first.
// Empty when it is above.
std::optional<std::string> SupplyFloorProblem(int floor_millivolts, const LowBatteryShutdown& shutdown);

inline constexpr std::array<std::string_view, 4> POWER_TYPE_NAMES{
    "9~36V(default)", "Reserved(9~36)", "24V", "12V"};
std::string PowerTypeText(int type);

struct AlarmBitName {
    unsigned int bit;
    std::string_view name;
};
// The texts of the alarm bits, in bit order; the reserved bits have none.
inline constexpr std::array<AlarmBitName, 5> ALARM_BIT_NAMES{{
    {VRX4620_ALARM_OVER_VOLTAGE, "Over voltage"},
    {VRX4620_ALARM_LOW_VOLTAGE, "Lower voltage"},
    {VRX4620_ALARM_OVER_TEMPERATURE, "Over temperature"},
    {VRX4620_ALARM_LOW_TEMPERATURE, "Lower temperature"},
    {VRX4620_ALARM_FAN_ERROR, "Fan error"},
}};
std::vector<std::string_view> AlarmNames(unsigned int alarm_code);
inline constexpr std::string_view SLEEP_KEY_NAME = "Sleep Key";

std::string McuFirmwareText(int version);    // "VRX46M05"
std::string PcbRevisionText(int revision);   // "A" for 0
std::string MillivoltText(int millivolts);   // "12.4 V"
std::string DecivoltText(int tenths);        // "12.5 V"

}  // namespace vrxctl
