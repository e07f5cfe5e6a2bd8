// The board in NUT's standard names: one table of the variables upsd serves
// and of the outlets that switch the modules' power, from which the driver
// reads the board, publishes, accepts SET and INSTCMD.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board_link.h"
#include "board_names.h"
#include "policy_view.h"

namespace vrxnut {

// Everything a variable's value is made from.
struct DeviceView {
    const BoardReading& board;
    const std::optional<PolicyView>& policy;
    std::vector<std::string_view> alarms;  // names of the last minute's alarms
    std::chrono::seconds lead_time;
    std::chrono::system_clock::time_point now;
};

struct NutVariable {
    std::string name;
    // A board value: the tool's setting, its field and the value's text.
    std::string_view setting{};
    std::size_t field = 0;
    std::string (*text)(int value) = nullptr;
    // Writable: the value is a number of seconds from this list of the board's
    // timers, whose index the field holds.
    std::span<const vrxctl::TimerChoice> timers{};
    // Otherwise made from the whole view; nothing hides the variable.
    std::optional<std::string> (*made)(const DeviceView& view) = nullptr;
    std::string constant{};  // neither: a fixed value

    bool Writable() const { return !timers.empty(); }
    std::optional<std::string> ValueIn(const DeviceView& view) const;
    std::vector<std::string> Choices() const;
    // The field's value for `given` (one of Choices()); nothing when it is none.
    std::optional<int> FieldValueFor(const std::string& given) const;
};

// An instant command: one field of one of the tool's settings set to a value.
struct NutCommand {
    std::string name;
    std::string_view setting;
    std::size_t field = 0;
    int value = 0;
};

struct Outlet {
    int number;
    std::string_view description;
    std::string_view setting;  // the tool's setting whose field switches it
    std::size_t field;
};

inline constexpr Outlet OUTLETS[] = {
    {1, "WWAN 1", "wwan", 0},
    {2, "WiFi", "wifi", 0},
    {3, "Bluetooth", "bluetooth", 0},
    {4, "GPS", "gps", 0},
    {5, "external 12 V", "ext-12v", 0},
};

std::span<const NutVariable> NutVariables();
std::span<const NutCommand> NutCommands();
const NutVariable* FindNutVariable(std::string_view name);
const NutCommand* FindNutCommand(std::string_view name);
// The tool's settings that one reading of the board reads, each once.
std::span<const std::string_view> SettingsToRead();

// "OL", "OB", "OB DISCHRG", "OB DISCHRG LB".
std::string UpsStatus(const DeviceView& view);
// Seconds until the service's power-off; nothing while none is pending.
std::optional<long long> SecondsToPowerOff(const DeviceView& view);

}  // namespace vrxnut
