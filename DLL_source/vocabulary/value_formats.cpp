#include "value_formats.h"

#include <algorithm>

#include "board_names.h"
#include "text_parsing.h"

namespace vrxctl {

std::optional<int> ValueFormat::Parse(std::string_view token) const {
    std::string lower = ToLower(token);
    auto named = std::ranges::find(names, lower);
    if (named != names.end()) {
        return static_cast<int>(named - names.begin());
    }
    std::optional<int> number = ParseDecimal(token);
    if (!number || *number < min || *number > max) {
        return std::nullopt;
    }
    return number;
}

std::string ValueFormat::Text(int value) const {
    if (own_text != nullptr) {
        return own_text(value);
    }
    if (names.empty()) {
        return std::to_string(value) + std::string(unit);
    }
    if (value >= 0 && static_cast<std::size_t>(value) < names.size()) {
        return std::string(names[static_cast<std::size_t>(value)]);
    }
    return "undefined (" + std::to_string(value) + ")";
}

std::string ValueFormat::Syntax() const {
    std::string syntax;
    for (std::string_view name : names) {
        if (!syntax.empty()) {
            syntax += '|';
        }
        syntax += name;
    }
    std::string range = std::to_string(min) + ".." + std::to_string(max);
    return syntax.empty() ? range : syntax + " (or " + range + ")";
}

std::string PowerOffTimerText(int option) { return TimerText(POWER_OFF_TIMERS, option); }
std::string PowerOnTimerText(int option) { return TimerText(POWER_ON_TIMERS, option); }

const ValueFormat LOW_BATTERY_FORMAT{.min = 0, .max = 3, .own_text = ThresholdText};
const ValueFormat POWER_TYPE_FORMAT{.own_text = PowerTypeText};
const ValueFormat MILLIVOLT_FORMAT{.own_text = MillivoltText};
const ValueFormat MCU_FIRMWARE_FORMAT{.own_text = McuFirmwareText};
const ValueFormat PCB_REVISION_FORMAT{.own_text = PcbRevisionText};
const ValueFormat POWER_OFF_TIMER_FORMAT{.min = 0, .max = 7, .own_text = PowerOffTimerText};
const ValueFormat POWER_ON_TIMER_FORMAT{.min = 0, .max = 7, .own_text = PowerOnTimerText};

}  // namespace vrxctl
