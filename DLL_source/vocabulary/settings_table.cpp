#include "settings_table.h"

#include <VRX4620.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "board_names.h"
#include "export_adapters.h"
#include "local_clock.h"
#include "suggestions.h"
#include "text_parsing.h"

namespace vrxctl {
namespace {

// ---- Reads and writes that are more than one export call ----------------

int ReadLibraryVersion(std::span<int> values) {
    Get_DLL_Version(&values[0], &values[1]);
    return DEV_OK;
}

// The delay byte holds both delays; a change to one keeps the other.
enum DelayHalf : std::size_t { POWER_OFF = 0, POWER_ON = 1 };

struct DelayHalfSetting {
    int option = 0;
    int enabled = 0;
};

int ReadDelayByte(std::array<DelayHalfSetting, 2>& halves) {
    return GetDelayTimeOption(&halves[POWER_OFF].option, &halves[POWER_ON].option, &halves[POWER_OFF].enabled,
                              &halves[POWER_ON].enabled);
}

template <DelayHalf half>
int ReadDelay(std::span<int> values) {
    std::array<DelayHalfSetting, 2> halves{};
    int result = ReadDelayByte(halves);
    values[0] = halves[half].option;
    values[1] = halves[half].enabled;
    return result;
}

template <DelayHalf half>
int WriteDelay(std::span<const int> values) {
    std::array<DelayHalfSetting, 2> halves{};
    int result = ReadDelayByte(halves);
    if (result != DEV_OK) {
        return result;
    }
    if (values[0] != KEEP_CURRENT) {
        halves[half].option = values[0];
    }
    halves[half].enabled = values[1];
    return SetDelayTimeOption(halves[POWER_OFF].option, halves[POWER_OFF].enabled, halves[POWER_ON].option,
                              halves[POWER_ON].enabled);
}

// The time-out goes first, so that an enabled watchdog never runs on the old one.
int WriteWatchdog(std::span<const int> values) {
    if (values[1] != KEEP_CURRENT) {
        int result = SetWatchdogTimer(values[1]);
        if (result != DEV_OK) {
            return result;
        }
    }
    return SetWatchdogControl(values[0]);
}

// ---- Arguments that are not one per field --------------------------------

std::string Quoted(std::string_view text) { return std::string("'").append(text).append("'"); }

std::string JoinedArguments(std::span<const std::string> arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        joined += (joined.empty() ? "" : " ") + argument;
    }
    return joined;
}

ParseOutcome Refused(const Setting& setting, std::string_view given) {
    return {std::nullopt, std::string(setting.name) + " takes " + setting.ArgumentSyntax() + ", not " +
                              Quoted(given)};
}

std::optional<int> SwitchWord(std::string_view lower) {
    if (lower == "on") return 1;
    if (lower == "off") return 0;
    return std::nullopt;
}

// A duration from the timer list switches the delay on with that duration,
// unless "off" follows it; "on" and "off" alone switch it and keep the
// duration.
template <const std::array<TimerChoice, 8>& timers>
ParseOutcome ParseDelay(const Setting& setting, std::span<const std::string> arguments) {
    std::string given = JoinedArguments(arguments);
    std::string lower = ToLower(given);
    if (std::optional<int> alone = SwitchWord(lower)) {
        return {Values{KEEP_CURRENT, *alone}, {}};
    }
    int enabled = 1;
    std::string duration = given;
    const std::size_t last_word = lower.find_last_of(' ');
    if (last_word != std::string::npos) {
        if (std::optional<int> trailing = SwitchWord(std::string_view(lower).substr(last_word + 1))) {
            enabled = *trailing;
            duration = given.substr(0, last_word);
        }
    }
    std::optional<int> seconds = ParseDurationSeconds(duration);
    std::optional<int> option = seconds ? TimerOptionForSeconds(timers, *seconds) : std::nullopt;
    if (!option) {
        return Refused(setting, given);
    }
    return {Values{*option, enabled}, {}};
}

template <const std::array<TimerChoice, 8>& timers>
std::vector<std::string> DelayArguments(const Setting&, std::span<const int> values) {
    const std::size_t option = static_cast<std::size_t>(values[0]);
    const std::string duration = option < timers.size() ? ShortDuration(timers[option].seconds) : "?";
    return {duration, values[1] != 0 ? "on" : "off"};
}

template <bool accepts_now>
ParseOutcome ParseClockTime(const Setting& setting, std::span<const std::string> arguments) {
    std::string given = JoinedArguments(arguments);
    std::optional<TimeOfDay> time;
    if (accepts_now && ToLower(given) == "now") {
        time = LocalTimeOfDay();
    } else if (arguments.size() == 1) {
        time = ParseTimeOfDay(given);
    }
    if (!time) {
        return Refused(setting, given);
    }
    return {Values{time->hour, time->minute, time->second}, {}};
}

// ---- Texts other than the fields joined ----------------------------------

std::string DescribeVersion(const Setting&, std::span<const int> values) {
    return std::to_string(values[0]) + "." + std::to_string(values[1]);
}

std::string DescribeDelay(const Setting& setting, std::span<const int> values) {
    return setting.fields[0].format->Text(values[0]) + " (" + setting.fields[1].format->Text(values[1]) + ")";
}

std::string DescribeTimeOfDay(const Setting&, std::span<const int> values) {
    return TimeOfDayText({values[0], values[1], values[2]});
}

std::vector<std::string> TimeOfDayArguments(const Setting& setting, std::span<const int> values) {
    return {DescribeTimeOfDay(setting, values)};
}

// ---- The table -------------------------------------------------------------

const std::vector<Field> TIME_OF_DAY_FIELDS{
    {"hour", "", &NUMBER_FORMAT}, {"minute", "", &NUMBER_FORMAT}, {"second", "", &NUMBER_FORMAT}};

std::string ThresholdOptions() {
    std::string options;
    for (std::size_t option = 0; option < LOW_BATTERY_THRESHOLDS.size(); ++option) {
        options += (options.empty() ? "" : ", ") + ThresholdText(static_cast<int>(option));
    }
    return options;
}

std::string DelaySyntax(std::span<const TimerChoice> timers) { return TimerSyntax(timers) + " [on|off], or on|off"; }

std::vector<Field> OneField(std::string_view key, const ValueFormat& format) { return {{key, "", &format}}; }

std::vector<Setting> BuildSettings() {
    using enum SettingGroup;
    return {
        {.name = "library-version",
         .label = "library version",
         .help = "version of the device-control library",
         .group = Identity,
         .fields = {{"major", "", &NUMBER_FORMAT}, {"minor", "", &NUMBER_FORMAT}},
         .read = ReadLibraryVersion,
         .describe = DescribeVersion},
        {.name = "mcu-firmware",
         .label = "MCU firmware",
         .help = "firmware of the board's MCU",
         .group = Identity,
         .fields = OneField("version", MCU_FIRMWARE_FORMAT),
         .read = ReadAll<GetMCUVersion>},
        {.name = "pcb-revision",
         .label = "PCB revision",
         .help = "revision of the board",
         .group = Identity,
         .fields = OneField("revision", PCB_REVISION_FORMAT),
         .read = ReadAll<GetHWVersion>},
        {.name = "dtp-version",
         .label = "MCU DTP version",
         .help = "DTP version of the MCU",
         .group = Identity,
         .fields = OneField("version", NUMBER_FORMAT),
         .read = ReadAll<GetDTPVersion>},
        {.name = "boot-loader-version",
         .label = "MCU boot loader version",
         .help = "version of the MCU's boot loader",
         .group = Identity,
         .fields = OneField("version", NUMBER_FORMAT),
         .read = ReadAll<GetBLVersion>},
        {.name = "power-board-version",
         .label = "power board version",
         .help = "version of the power board",
         .group = Identity,
         .fields = OneField("version", NUMBER_FORMAT),
         .read = ReadAll<GetPowerBoardVersion>},
        {.name = "expansion-boards",
         .label = "expansion board ids",
         .help = "identifiers of the two expansion boards",
         .group = Identity,
         .fields = {{"first", "first", &NUMBER_FORMAT}, {"second", "second", &NUMBER_FORMAT}},
         .read = ReadAll<GetExpansionBoardID>},
        {.name = "ignition",
         .label = "ignition",
         .help = "state of the ignition line",
         .fields = OneField("state", SWITCH_FORMAT),
         .read = ReadAll<GetIgnitionStatus>},
        {.name = "supply-voltage",
         .label = "supply voltage",
         .help = "voltage of the vehicle supply",
         .fields = OneField("millivolts", MILLIVOLT_FORMAT),
         .read = ReadAll<GetSupplyVoltage>},
        {.name = "input-frequency",
         .label = "input frequency",
         .help = "frequency at the board's frequency input",
         .fields = OneField("hertz", HERTZ_FORMAT),
         .read = ReadAll<GetInputFrequency>},
        {.name = "power-type",
         .label = "power type",
         .help = "the supply the board is built for",
         .fields = OneField("type", POWER_TYPE_FORMAT),
         .read = ReadAll<GetPowerType>},
        {.name = "low-battery",
         .label = "low-battery option",
         .help = "start-up and shutdown voltages of the low-battery protection, by option: " + ThresholdOptions(),
         .fields = OneField("option", LOW_BATTERY_FORMAT),
         .read = ReadAll<GetStartupShutdownOption>,
         .write = WriteAll<SetStartupShutdownOption>},
        {.name = "power-off-delay",
         .label = "power-off delay",
         .help = "delay between ignition off and power-off; on/off keep the duration",
         .fields = {{"option", "", &POWER_OFF_TIMER_FORMAT}, {"enabled", "", &ENABLE_FLAG_FORMAT}},
         .read = ReadDelay<POWER_OFF>,
         .write = WriteDelay<POWER_OFF>,
         .parse = ParseDelay<POWER_OFF_TIMERS>,
         .arguments_syntax = DelaySyntax(POWER_OFF_TIMERS),
         .describe = DescribeDelay,
         .unparse = DelayArguments<POWER_OFF_TIMERS>},
        {.name = "power-on-delay",
         .label = "power-on delay",
         .help = "delay between ignition on and power-on; on/off keep the duration",
         .fields = {{"option", "", &POWER_ON_TIMER_FORMAT}, {"enabled", "", &ENABLE_FLAG_FORMAT}},
         .read = ReadDelay<POWER_ON>,
         .write = WriteDelay<POWER_ON>,
         .parse = ParseDelay<POWER_ON_TIMERS>,
         .arguments_syntax = DelaySyntax(POWER_ON_TIMERS),
         .describe = DescribeDelay,
         .unparse = DelayArguments<POWER_ON_TIMERS>},
        {.name = "rtc-clock",
         .label = "RTC clock",
         .help = "time of day of the board's real-time clock (it cannot be read back)",
         .fields = TIME_OF_DAY_FIELDS,
         .write = WriteAll<SetRTCTimer>,
         .parse = ParseClockTime<true>,
         .arguments_syntax = "HH:MM:SS|now",
         .describe = DescribeTimeOfDay,
         .unparse = TimeOfDayArguments},
        {.name = "wake-up-time",
         .label = "wake-up time",
         .help = "time of day at which the RTC wakes the computer (see rtc-wakeup, rtc-clock)",
         .fields = TIME_OF_DAY_FIELDS,
         .read = ReadAll<GetAlarmTimer>,
         .write = WriteAll<SetAlarmTimer>,
         .parse = ParseClockTime<false>,
         .arguments_syntax = "HH:MM:SS",
         .describe = DescribeTimeOfDay,
         .unparse = TimeOfDayArguments},
        {.name = "rtc-wakeup",
         .label = "RTC wake-up",
         .help = "wake-up of the computer at the wake-up time",
         .fields = OneField("state", SWITCH_FORMAT),
         .read = ReadAll<GetRTCStatus>,
         .write = WriteAll<SetRTCControl>},
        {.name = "wwan",
         .label = "WWAN",
         .help = "WWAN 1, WWAN wake-up 1 and WWAN 2 switches",
         .fields = {{"wwan1", "WWAN 1", &SWITCH_FORMAT},
                    {"wwan_wakeup1", "WWAN wake-up 1", &SWITCH_FORMAT},
                    {"wwan2", "WWAN 2", &SWITCH_FORMAT}},
         .read = ReadAll<GetWWANStatus>,
         .write = WriteAll<SetWWANControl>,
         .module = true},
        {.name = "wifi",
         .label = "WiFi",
         .help = "WiFi 1 and the second WiFi switch (on when left out)",
         .fields = {{"wifi1", "WiFi 1", &SWITCH_FORMAT},
                    {"wifi_second", "second WiFi switch", &SWITCH_FORMAT, 1}},
         .read = ReadAll<GetWiFiStatus>,
         .write = WriteAll<SetWiFiControl>,
         .module = true},
        {.name = "bluetooth",
         .label = "Bluetooth",
         .help = "Bluetooth module",
         .fields = OneField("state", SWITCH_FORMAT),
         .read = ReadAll<GetBTStatus>,
         .write = WriteAll<SetBTControl>,
         .module = true},
        {.name = "gps",
         .label = "GPS",
         .help = "GPS module",
         .fields = OneField("state", SWITCH_FORMAT),
         .read = ReadAll<GetGPSStatus>,
         .write = WriteAll<SetGPSControl>,
         .module = true},
        {.name = "usb",
         .label = "USB",
         .help = "the four USB switches",
         .fields = {{"usb1", "switch 1", &SWITCH_FORMAT},
                    {"usb2", "switch 2", &SWITCH_FORMAT},
                    {"usb3", "switch 3", &SWITCH_FORMAT},
                    {"usb4", "switch 4", &SWITCH_FORMAT}},
         .read = ReadAll<GetUSBStatus>,
         .write = WriteAll<SetUSBControl>,
         .module = true},
        {.name = "sim",
         .label = "SIM card",
         .help = "the SIM card slot in use",
         .fields = OneField("slot", SIM_SLOT_FORMAT),
         .read = ReadAll<GetSIMCardStatus>,
         .write = WriteAll<SetSIMCardSelect>},
        {.name = "watchdog",
         .label = "watchdog",
         .help = "watchdog on or off, and its time-out (kept when left out)",
         .fields = {{"state", "", &SWITCH_FORMAT}, {"seconds", "time-out", &WATCHDOG_SECONDS_FORMAT, KEEP_CURRENT}},
         .read = ReadAll<GetWatchdogConfig>,
         .write = WriteWatchdog},
        {.name = "outputs",
         .label = "digital outputs",
         .help = "levels of the digital outputs GPO1 to GPO4",
         .fields = {{"gpo1", "GPO1", &LEVEL_FORMAT},
                    {"gpo2", "GPO2", &LEVEL_FORMAT},
                    {"gpo3", "GPO3", &LEVEL_FORMAT},
                    {"gpo4", "GPO4", &LEVEL_FORMAT}},
         .read = ReadAll<GetMDOStatus>,
         .write = WriteAll<SetMDOControl>},
        {.name = "inputs",
         .label = "digital inputs",
         .help = "levels of the digital inputs GPI1 to GPI4",
         .fields = {{"gpi1", "GPI1", &LEVEL_FORMAT},
                    {"gpi2", "GPI2", &LEVEL_FORMAT},
                    {"gpi3", "GPI3", &LEVEL_FORMAT},
                    {"gpi4", "GPI4", &LEVEL_FORMAT}},
         .read = ReadAll<GetMDIStatus>},
        {.name = "leds",
         .label = "LEDs",
         .help = "colours of the programmable LEDs 1 to 5",
         .fields = {{"led1", "LED1", &LED_COLOUR_FORMAT},
                    {"led2", "LED2", &LED_COLOUR_FORMAT},
                    {"led3", "LED3", &LED_COLOUR_FORMAT},
                    {"led4", "LED4", &LED_COLOUR_FORMAT},
                    {"led5", "LED5", &LED_COLOUR_FORMAT}},
         .read = ReadAll<GetProgramLEDStatus>,
         .write = WriteAll<SetProgramLEDControl>},
        {.name = "fan-values",
         .label = "fan values",
         .help = "speed settings of the CPU fan, the top fan and the fan kit (used in manual fan mode)",
         .fields = {{"cpu", "CPU", &FAN_VALUE_FORMAT},
                    {"top", "top", &FAN_VALUE_FORMAT},
                    {"kit", "kit", &FAN_VALUE_FORMAT}},
         .read = ReadAll<GetFanValue>,
         .write = WriteAll<SetFanValue>},
        {.name = "fan-rpm",
         .label = "fan speeds",
         .help = "measured speeds of the CPU fan, the top fan and the fan kit",
         .fields = {{"cpu", "CPU", &RPM_FORMAT}, {"top", "top", &RPM_FORMAT}, {"kit", "kit", &RPM_FORMAT}},
         .read = ReadAll<GetFanRPM>},
        {.name = "fan-mode",
         .label = "fan mode",
         .help = "fan control: smart, or manual with the fan values",
         .fields = OneField("mode", FAN_MODE_FORMAT),
         .read = ReadAll<GetFanMode>,
         .write = WriteAll<SetFanMode>},
        {.name = "ext-12v",
         .label = "external 12 V",
         .help = "the external 12 V output",
         .fields = OneField("state", SWITCH_FORMAT),
         .read = ReadAll<GetExternal12VStatus>,
         .write = WriteAll<SetExternal12VControl>,
         .module = true},
        {.name = "wake-on-lan",
         .label = "wake-on-LAN",
         .help = "wake-up of the computer from the network",
         .fields = OneField("state", SWITCH_FORMAT),
         .read = ReadAll<GetWakeOnLanStatus>,
         .write = WriteAll<SetWakeOnLanControl>},
    };
}

std::string Placeholder(const Field& field) {
    std::string upper(field.key);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return field.when_omitted ? "[" + upper + "]" : upper;
}

bool SharesOneFormat(const std::vector<Field>& fields) {
    return std::ranges::all_of(fields, [&](const Field& field) { return field.format == fields.front().format; });
}

std::size_t RequiredArgumentCount(const std::vector<Field>& fields) {
    return static_cast<std::size_t>(
        std::ranges::count_if(fields, [](const Field& field) { return !field.when_omitted.has_value(); }));
}

}  // namespace

ParseOutcome Setting::OffValues() const {
    const std::vector<std::string> offs(RequiredArgumentCount(fields), "off");
    return ParseArguments(offs);
}

bool Setting::IsOff(std::span<const int> values) const {
    const ParseOutcome off = OffValues();
    if (!off.value || values.size() != off.value->size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if ((*off.value)[i] == 0 && values[i] != 0) return false;
    }
    return true;
}

std::string Setting::ArgumentSyntax() const {
    if (parse != nullptr) {
        return std::string(arguments_syntax);
    }
    if (fields.size() == 1) {
        return fields.front().format->Syntax();
    }
    std::string placeholders;
    std::string each_syntax;
    for (const Field& field : fields) {
        if (&field != &fields.front()) {
            placeholders += ' ';
            each_syntax += ", ";
        }
        placeholders += Placeholder(field);
        each_syntax.append(field.key).append(": ").append(field.format->Syntax());
    }
    if (SharesOneFormat(fields)) {
        return placeholders + " (each " + fields.front().format->Syntax() + ")";
    }
    return placeholders + " (" + each_syntax + ")";
}

ParseOutcome Setting::ParseArguments(std::span<const std::string> arguments) const {
    if (parse != nullptr) {
        return parse(*this, arguments);
    }
    if (arguments.size() < RequiredArgumentCount(fields) || arguments.size() > fields.size()) {
        return Refused(*this, JoinedArguments(arguments));
    }
    Values values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i >= arguments.size()) {
            values.push_back(*fields[i].when_omitted);
            continue;
        }
        std::optional<int> value = fields[i].format->Parse(arguments[i]);
        if (!value) {
            std::string what = fields.size() == 1 ? std::string(name) : std::string(name) + " " + Placeholder(fields[i]);
            return {std::nullopt, what + " takes " + fields[i].format->Syntax() + ", not " + Quoted(arguments[i])};
        }
        values.push_back(*value);
    }
    return {values, {}};
}

std::vector<std::string> Setting::Arguments(std::span<const int> values) const {
    if (unparse != nullptr) {
        return unparse(*this, values);
    }
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::span<const std::string_view> names = fields[i].format->names;
        const bool named = values[i] >= 0 && static_cast<std::size_t>(values[i]) < names.size();
        arguments.push_back(named ? std::string(names[static_cast<std::size_t>(values[i])]) : std::to_string(values[i]));
    }
    return arguments;
}

std::string Setting::Describe(std::span<const int> values) const {
    if (describe != nullptr) {
        return describe(*this, values);
    }
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string prefix = fields[i].label.empty() ? "" : std::string(fields[i].label) + " ";
        text += (text.empty() ? "" : ", ") + prefix + fields[i].format->Text(values[i]);
    }
    return text;
}

std::string Setting::JsonKey() const {
    std::string key(name);
    std::ranges::replace(key, '-', '_');
    return key;
}

Json Setting::ToJson(std::span<const int> values) const {
    Json object = Json::object();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string key(fields[i].key);
        object[key] = fields[i].format->on_off ? Json(values[i] != 0) : Json(values[i]);
        if (fields[i].format->HasMeaning()) {
            object[key + "_meaning"] = fields[i].format->Text(values[i]);
        }
    }
    object["text"] = Describe(values);
    return object;
}

std::span<const Setting> Settings() {
    static const std::vector<Setting> settings = BuildSettings();
    return settings;
}

const Setting* FindSetting(std::string_view name) {
    std::span<const Setting> settings = Settings();
    auto found = std::ranges::find(settings, name, &Setting::name);
    return found == settings.end() ? nullptr : &*found;
}

Checked<const Setting*> SettingNamed(const std::string& name, bool (Setting::*able)() const,
                                     std::string_view unable, const std::vector<std::string>& names) {
    const Setting* setting = FindSetting(name);
    if (setting == nullptr) {
        return {std::nullopt, UnknownNameMessage("setting", name, names)};
    }
    if (!(setting->*able)()) {
        return {std::nullopt, "setting '" + name + "' cannot be " + std::string(unable)};
    }
    return {setting, {}};
}

std::vector<std::string> SettingNames(bool (Setting::*which)() const) {
    std::vector<std::string> names;
    for (const Setting& setting : Settings()) {
        if ((setting.*which)()) {
            names.emplace_back(setting.name);
        }
    }
    return names;
}

std::vector<std::string> ModuleNames() {
    std::vector<std::string> names;
    for (const Setting& setting : Settings()) {
        if (setting.module) names.emplace_back(setting.name);
    }
    return names;
}

namespace {

constexpr std::array ITEM_SETTINGS{ItemSetting{"led", "leds"}, ItemSetting{"output", "outputs"}};

std::string ItemRange(const Setting& whole) { return "1.." + std::to_string(whole.fields.size()); }

}  // namespace

const Setting& ItemSetting::Whole() const { return *FindSetting(whole); }

std::string ItemSetting::Help() const {
    return "one of the " + std::string(Whole().label) + " (N " + ItemRange(Whole()) +
           "); the others are read and written back unchanged";
}

std::string ItemSetting::ArgumentSyntax() const {
    return "N " + Whole().fields.front().format->Syntax() + " (N " + ItemRange(Whole()) + ")";
}

Checked<ItemChange> ItemSetting::ParseArguments(std::span<const std::string> arguments) const {
    const std::vector<Field>& fields = Whole().fields;
    std::optional<int> number = arguments.size() == 2 ? ParseDecimal(arguments[0]) : std::nullopt;
    if (!number || *number < 1 || static_cast<std::size_t>(*number) > fields.size()) {
        return {std::nullopt, std::string(name) + " takes " + ArgumentSyntax() + ", not " +
                                  Quoted(JoinedArguments(arguments))};
    }
    const std::size_t index = static_cast<std::size_t>(*number) - 1;
    std::optional<int> value = fields[index].format->Parse(arguments[1]);
    if (!value) {
        return {std::nullopt, std::string(name) + " " + arguments[0] + " takes " + fields[index].format->Syntax() +
                                  ", not " + Quoted(arguments[1])};
    }
    return {ItemChange{index, *value}, {}};
}

std::span<const ItemSetting> ItemSettings() { return ITEM_SETTINGS; }

const ItemSetting* FindItemSetting(std::string_view name) {
    auto found = std::ranges::find(ITEM_SETTINGS, name, &ItemSetting::name);
    return found == ITEM_SETTINGS.end() ? nullptr : &*found;
}

std::vector<std::string> ChangeableNames() {
    std::vector<std::string> names = SettingNames(&Setting::Writable);
    for (const ItemSetting& item : ITEM_SETTINGS) {
        names.emplace_back(item.name);
    }
    return names;
}

Reading ReadSetting(const Setting& setting) {
    Reading reading{DEV_OK, Values(setting.fields.size(), 0)};
    reading.result = setting.read(reading.values);
    return reading;
}

int WriteSetting(const Setting& setting, const Values& values) { return setting.write(values); }

}  // namespace vrxctl
