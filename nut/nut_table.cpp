#include "nut_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vrxnut {
namespace {

constexpr std::string_view IGNITION = "ignition";

std::string Number(int value) { return std::to_string(value); }
std::string OnOff(int value) { return value != 0 ? "on" : "off"; }
std::string Volts(int millivolts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", millivolts / 1000.0);
    return text;
}
template <const auto& timers>
std::string TimerSeconds(int option) {
    if (option < 0 || static_cast<std::size_t>(option) >= timers.size()) return "0";
    return std::to_string(timers[static_cast<std::size_t>(option)].seconds);
}

std::optional<std::string> Status(const DeviceView& view) { return UpsStatus(view); }

std::optional<std::string> Runtime(const DeviceView& view) {
    const std::optional<long long> left = SecondsToPowerOff(view);
    if (!left) return std::nullopt;
    return std::to_string(*left);
}

std::optional<std::string> ShutdownTimer(const DeviceView& view) {
    return std::to_string(SecondsToPowerOff(view).value_or(-1));
}

std::optional<std::string> Alarms(const DeviceView& view) {
    if (view.alarms.empty()) return std::nullopt;
    std::string text;
    for (const std::string_view name : view.alarms) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

std::vector<NutVariable> BuildVariables() {
    std::vector<NutVariable> variables{
        {.name = "device.type", .constant = "ups"},
        {.name = "device.mfr", .constant = "VRX"},
        {.name = "device.model", .constant = "VRX4620"},
        {.name = "ups.firmware", .setting = "mcu-firmware", .text = vrxctl::McuFirmwareText},
        {.name = "ups.firmware.aux", .setting = "power-board-version", .text = Number},
        {.name = "input.voltage", .setting = "supply-voltage", .text = Volts},
        {.name = "ups.status", .made = Status},
        {.name = "battery.runtime", .made = Runtime},
        {.name = "ups.timer.shutdown", .made = ShutdownTimer},
        {.name = "ups.delay.shutdown",
         .setting = "power-off-delay",
         .text = TimerSeconds<vrxctl::POWER_OFF_TIMERS>,
         .timers = vrxctl::POWER_OFF_TIMERS},
        {.name = "ups.delay.start",
         .setting = "power-on-delay",
         .text = TimerSeconds<vrxctl::POWER_ON_TIMERS>,
         .timers = vrxctl::POWER_ON_TIMERS},
        {.name = "ups.alarm", .made = Alarms},
    };
    for (const Outlet& outlet : OUTLETS) {
        const std::string prefix = "outlet." + std::to_string(outlet.number) + ".";
        variables.push_back({.name = prefix + "desc", .constant = std::string(outlet.description)});
        variables.push_back({.name = prefix + "status", .setting = outlet.setting, .field = outlet.field, .text = OnOff});
        variables.push_back({.name = prefix + "switchable", .constant = "yes"});
    }
    return variables;
}

std::vector<NutCommand> BuildCommands() {
    std::vector<NutCommand> commands;
    for (const Outlet& outlet : OUTLETS) {
        const std::string prefix = "outlet." + std::to_string(outlet.number) + ".load.";
        commands.push_back({prefix + "on", outlet.setting, outlet.field, 1});
        commands.push_back({prefix + "off", outlet.setting, outlet.field, 0});
    }
    return commands;
}

std::vector<std::string_view> BuildSettingsToRead() {
    // The ignition first: a board that does not answer fails there.
    std::vector<std::string_view> settings{IGNITION};
    for (const NutVariable& variable : NutVariables()) {
        if (!variable.setting.empty() && std::ranges::find(settings, variable.setting) == settings.end()) {
            settings.push_back(variable.setting);
        }
    }
    return settings;
}

bool IgnitionOn(const DeviceView& view) {
    const vrxctl::Values* ignition = view.board.Of(IGNITION);
    return ignition == nullptr || ignition->front() != 0;
}

}  // namespace

std::optional<std::string> NutVariable::ValueIn(const DeviceView& view) const {
    if (made != nullptr) return made(view);
    if (setting.empty()) return constant;
    const vrxctl::Values* values = view.board.Of(setting);
    if (values == nullptr || field >= values->size()) return std::nullopt;
    return text((*values)[field]);
}

std::vector<std::string> NutVariable::Choices() const {
    std::vector<std::string> choices;
    for (const vrxctl::TimerChoice& timer : timers) choices.push_back(std::to_string(timer.seconds));
    return choices;
}

std::optional<int> NutVariable::FieldValueFor(const std::string& given) const {
    for (std::size_t option = 0; option < timers.size(); ++option) {
        if (std::to_string(timers[option].seconds) == given) return static_cast<int>(option);
    }
    return std::nullopt;
}

std::span<const NutVariable> NutVariables() {
    static const std::vector<NutVariable> variables = BuildVariables();
    return variables;
}

std::span<const NutCommand> NutCommands() {
    static const std::vector<NutCommand> commands = BuildCommands();
    return commands;
}

const NutVariable* FindNutVariable(std::string_view name) {
    for (const NutVariable& variable : NutVariables()) {
        if (variable.name == name) return &variable;
    }
    return nullptr;
}

const NutCommand* FindNutCommand(std::string_view name) {
    for (const NutCommand& command : NutCommands()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::span<const std::string_view> SettingsToRead() {
    static const std::vector<std::string_view> settings = BuildSettingsToRead();
    return settings;
}

std::optional<long long> SecondsToPowerOff(const DeviceView& view) {
    if (!view.policy) return std::nullopt;
    const auto deadline = view.policy->PowerOffDeadline();
    if (!deadline) return std::nullopt;
    const std::chrono::duration<double> left = *deadline - view.now;
    return std::max(0LL, static_cast<long long>(std::ceil(left.count())));
}

std::string UpsStatus(const DeviceView& view) {
    const std::optional<long long> power_off_in = SecondsToPowerOff(view);
    if (IgnitionOn(view) && !power_off_in) return "OL";
    std::string status = "OB";
    const bool policy_busy = view.policy && (!view.policy->pending.empty() || view.policy->keep_awake > 0);
    if (policy_busy) status += " DISCHRG";
    if (power_off_in && *power_off_in <= view.lead_time.count()) status += " LB";
    return status;
}

}  // namespace vrxnut
