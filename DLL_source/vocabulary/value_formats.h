// How one number of the board is typed by the user and shown back: a set of
// names (on/off, low/high, off/red/green, ...), or a number with a unit, or a
// text of its own (voltages, firmware names, timer durations).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrxctl {

struct ValueFormat {
    std::span<const std::string_view> names{};  // the name of each value from 0; empty: a number
    int min = 0;                              // the values a user may give
    int max = 0;
    std::string_view unit{};                  // shown after a number: " rpm"
    std::string (*own_text)(int value) = nullptr;
    bool on_off = false;                      // JSON shows it as true/false

    // A name (any case) or a decimal number within min..max.
    std::optional<int> Parse(std::string_view token) const;
    std::string Text(int value) const;
    // "off|on", "0..100": what Parse accepts, for usage messages.
    std::string Syntax() const;
    // The text says more than the number, so JSON carries it alongside.
    bool HasMeaning() const { return !on_off && (!names.empty() || own_text != nullptr); }
};

inline constexpr std::array<std::string_view, 2> SWITCH_NAMES{"off", "on"};
inline constexpr std::array<std::string_view, 2> LEVEL_NAMES{"low", "high"};
inline constexpr std::array<std::string_view, 3> LED_COLOUR_NAMES{"off", "red", "green"};
inline constexpr std::array<std::string_view, 2> FAN_MODE_NAMES{"smart", "manual"};
inline constexpr std::array<std::string_view, 2> SIM_SLOT_NAMES{"external", "internal"};
inline constexpr std::array<std::string_view, 2> ENABLE_FLAG_NAMES{"disabled", "enabled"};

std::string PowerOffTimerText(int option);
std::string PowerOnTimerText(int option);

inline constexpr ValueFormat SWITCH_FORMAT{.names = SWITCH_NAMES, .min = 0, .max = 1, .on_off = true};
inline constexpr ValueFormat LEVEL_FORMAT{.names = LEVEL_NAMES, .min = 0, .max = 1};
inline constexpr ValueFormat LED_COLOUR_FORMAT{.names = LED_COLOUR_NAMES, .min = 0, .max = 2};
inline constexpr ValueFormat FAN_MODE_FORMAT{.names = FAN_MODE_NAMES, .min = 0, .max = 1};
inline constexpr ValueFormat SIM_SLOT_FORMAT{.names = SIM_SLOT_NAMES, .min = 0, .max = 1};
inline constexpr ValueFormat ENABLE_FLAG_FORMAT{.names = ENABLE_FLAG_NAMES, .min = 0, .max = 1, .on_off = true};
inline constexpr ValueFormat FAN_VALUE_FORMAT{.min = 0, .max = 100};
inline constexpr ValueFormat WATCHDOG_SECONDS_FORMAT{.min = 3, .max = 255, .unit = " seconds"};
inline constexpr ValueFormat NUMBER_FORMAT{};
inline constexpr ValueFormat RPM_FORMAT{.unit = " rpm"};
inline constexpr ValueFormat HERTZ_FORMAT{.unit = " Hz"};

// Formats whose text comes from the board's name tables.
extern const ValueFormat LOW_BATTERY_FORMAT;
extern const ValueFormat POWER_TYPE_FORMAT;
extern const ValueFormat MILLIVOLT_FORMAT;
extern const ValueFormat MCU_FIRMWARE_FORMAT;
extern const ValueFormat PCB_REVISION_FORMAT;
extern const ValueFormat POWER_OFF_TIMER_FORMAT;
extern const ValueFormat POWER_ON_TIMER_FORMAT;

}  // namespace vrxctl
