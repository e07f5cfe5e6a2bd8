#include "bus_calls.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "result_codes.h"

namespace vrxd {
namespace {

struct ActionSettings {
    std::string_view action;
    std::initializer_list<std::string_view> settings;
};

// Every name vrx4620ctl set takes, once (the tests hold the table to that).
const std::array<ActionSettings, 3> SETTING_ACTIONS{{
    {SET_MODULES_ACTION, {"wwan", "wifi", "bluetooth", "gps", "usb", "sim", "ext-12v", "wake-on-lan"}},
    {SET_IO_ACTION, {"outputs", "output", "leds", "led", "fan-values", "fan-mode"}},
    {SET_POWER_ACTION,
     {"low-battery", "power-off-delay", "power-on-delay", "rtc-clock", "wake-up-time", "rtc-wakeup", "watchdog"}},
}};

constexpr std::string_view ERROR_PREFIX = "io.vrx4620.Board1.Error.";
constexpr std::string_view LIBRARY_PREFIX = "DEV_ERR_";

// "BAD_RESPONSE" -> "BadResponse".
std::string CamelCase(std::string_view upper) {
    std::string name;
    bool word_start = true;
    for (char c : upper) {
        if (c == '_') {
            word_start = true;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        name += static_cast<char>(word_start ? std::toupper(byte) : std::tolower(byte));
        word_start = false;
    }
    return name;
}

}  // namespace

std::string_view ActionForSetting(std::string_view setting) {
    for (const ActionSettings& row : SETTING_ACTIONS) {
        if (std::ranges::find(row.settings, setting) != row.settings.end()) return row.action;
    }
    return {};
}

std::string ErrorNameForResult(int result) {
    const std::string name = vrxctl::DescribeResult(result).name;
    if (name.starts_with(LIBRARY_PREFIX)) {
        return std::string(ERROR_PREFIX) + CamelCase(std::string_view(name).substr(LIBRARY_PREFIX.size()));
    }
    return std::string(ERROR_PREFIX) + (name.starts_with("MCU status") ? "Refused" : "Failed");
}

std::string FailureMessage(std::string_view request, int result) {
    const vrxctl::ResultDescription description = vrxctl::DescribeResult(result);
    return std::string(request) + " failed: " + description.name + ": " + description.sentence + ".";
}

}  // namespace vrxd
