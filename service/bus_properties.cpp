#include "bus_properties.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "settings_table.h"

namespace vrxd {
namespace {

using enum PropertyShape;
using P = BoardProperty;

const std::vector<BoardProperty> PROPERTIES{
    P{"LibraryVersion", "library-version", Described},
    P{"McuFirmware", "mcu-firmware", Text},
    P{"PcbRevision", "pcb-revision", Text},
    P{"DtpVersion", "dtp-version", Number},
    P{"BootLoaderVersion", "boot-loader-version", Number},
    P{"PowerBoardVersion", "power-board-version", Number},
    P{"ExpansionBoardIds", "expansion-boards", Numbers, 0, 2},
    P{"Ignition", "ignition", Switch},
    P{"SupplyMillivolts", "supply-voltage", Number},
    P{"InputFrequencyHertz", "input-frequency", Number},
    P{"PowerType", "power-type", Text},
    P{"LowBatteryOption", "low-battery", Number},
    P{"PowerOffDelaySeconds", "power-off-delay", DelaySeconds, 0, 1, vrxctl::POWER_OFF_TIMERS},
    P{"PowerOffDelayEnabled", "power-off-delay", Switch, 1},
    P{"PowerOnDelaySeconds", "power-on-delay", DelaySeconds, 0, 1, vrxctl::POWER_ON_TIMERS},
    P{"PowerOnDelayEnabled", "power-on-delay", Switch, 1},
    P{"WakeUpTime", "wake-up-time", Described},
    P{"RtcWakeUp", "rtc-wakeup", Switch},
    P{"Watchdog", "watchdog", Switch},
    P{"WatchdogSeconds", "watchdog", Number, 1},
    P{"Wwan1", "wwan", Switch, 0},
    P{"WwanWakeUp1", "wwan", Switch, 1},
    P{"Wwan2", "wwan", Switch, 2},
    P{"Wifi1", "wifi", Switch, 0},
    P{"WifiSecond", "wifi", Switch, 1},
    P{"Bluetooth", "bluetooth", Switch},
    P{"Gps", "gps", Switch},
    P{"Usb1", "usb", Switch, 0},
    P{"Usb2", "usb", Switch, 1},
    P{"Usb3", "usb", Switch, 2},
    P{"Usb4", "usb", Switch, 3},
    P{"SimSlot", "sim", Text},
    P{"External12V", "ext-12v", Switch},
    P{"WakeOnLan", "wake-on-lan", Switch},
    P{"DigitalInputs", "inputs", Switches, 0, 4},
    P{"DigitalOutputs", "outputs", Switches, 0, 4},
    P{"Leds", "leds", Texts, 0, 5},
    P{"FanValues", "fan-values", Numbers, 0, 3},
    P{"FanSpeedsRpm", "fan-rpm", Numbers, 0, 3},
    P{"FanMode", "fan-mode", Text},
    P{"BoardAnswering", "", Answering},
};

std::uint32_t Unsigned(int value) { return static_cast<std::uint32_t>(std::max(value, 0)); }

// The value of a property whose row was never read: 0, false or empty.
PropertyValue EmptyValue(const BoardProperty& property) {
    switch (property.shape) {
    case Switch:
    case Answering: return false;
    case Number:
    case DelaySeconds: return std::uint32_t{0};
    case Text:
    case Described: return std::string();
    case Switches: return std::vector<bool>();
    case Numbers: return std::vector<std::uint32_t>();
    case Texts: return std::vector<std::string>();
    }
    return false;
}

PropertyValue ValueFrom(const BoardProperty& property, const vrxctl::Setting& setting, const std::vector<int>& values) {
    const int value = values[property.field];
    const auto fields = std::span(values).subspan(property.field, property.count);
    switch (property.shape) {
    case Switch: return value != 0;
    case Number: return Unsigned(value);
    case Text: return setting.fields[property.field].format->Text(value);
    case Described: return setting.Describe(values);
    case DelaySeconds: {
        const auto option = static_cast<std::size_t>(value);
        return option < property.timers.size() ? Unsigned(property.timers[option].seconds) : std::uint32_t{0};
    }
    case Switches: {
        std::vector<bool> switches;
        for (int each : fields) switches.push_back(each != 0);
        return switches;
    }
    case Numbers: {
        std::vector<std::uint32_t> numbers;
        for (int each : fields) numbers.push_back(Unsigned(each));
        return numbers;
    }
    case Texts: {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            texts.push_back(setting.fields[property.field + i].format->Text(fields[i]));
        }
        return texts;
    }
    case Answering: break;
    }
    return EmptyValue(property);
}

// Each property's row of the reader's table, checked once: a property the
// reader does not read, or a field beyond its setting's, is a mistake in the
// tables that must not reach a vehicle.
std::vector<std::size_t> RowsOfProperties() {
    const auto& table = BoardValueTable();
    std::vector<std::size_t> rows;
    for (const BoardProperty& property : PROPERTIES) {
        if (property.shape == Answering) {
            rows.push_back(table.size());
            continue;
        }
        const auto row = std::ranges::find(table, property.setting, &BoardValueRow::setting);
        const vrxctl::Setting* setting = vrxctl::FindSetting(property.setting);
        if (row == table.end() || !setting || property.field + property.count > setting->fields.size() ||
            setting->fields.size() != row->names.size()) {
            std::abort();
        }
        rows.push_back(static_cast<std::size_t>(row - table.begin()));
    }
    return rows;
}

template <typename T>
int AppendArray(sd_bus_message* message, char type, const std::vector<T>& items) {
    const char contents[] = {type, '\0'};
    int result = sd_bus_message_open_container(message, SD_BUS_TYPE_ARRAY, contents);
    for (std::size_t i = 0; result >= 0 && i < items.size(); ++i) {
        if constexpr (std::is_same_v<T, bool>) {
            const int flag = items[i] ? 1 : 0;
            result = sd_bus_message_append_basic(message, type, &flag);
        } else if constexpr (std::is_same_v<T, std::string>) {
            result = sd_bus_message_append_basic(message, type, items[i].c_str());
        } else {
            result = sd_bus_message_append_basic(message, type, &items[i]);
        }
    }
    return result < 0 ? result : sd_bus_message_close_container(message);
}

}  // namespace

std::span<const BoardProperty> BoardProperties() { return PROPERTIES; }

const char* Signature(PropertyShape shape) {
    switch (shape) {
    case Switch:
    case Answering: return "b";
    case Number:
    case DelaySeconds: return "u";
    case Text:
    case Described: return "s";
    case Switches: return "ab";
    case Numbers: return "au";
    case Texts: return "as";
    }
    return "v";
}

BoardPropertyValues::BoardPropertyValues()
    : m_rows(BoardValueTable().size()), m_row_of(RowsOfProperties()) {}

void BoardPropertyValues::Update(const BoardReading& reading) {
    for (std::size_t i = 0; i < m_rows.size() && i < reading.values.size(); ++i) {
        if (reading.values[i]) m_rows[i] = reading.values[i];
    }
}

PropertyValue BoardPropertyValues::Value(const BoardProperty& property) const {
    if (property.shape == Answering) return m_answering;
    const std::size_t index = static_cast<std::size_t>(&property - PROPERTIES.data());
    const auto& row = m_rows[m_row_of[index]];
    if (!row) return EmptyValue(property);
    return ValueFrom(property, *vrxctl::FindSetting(property.setting), *row);
}

int AppendValue(sd_bus_message* message, const PropertyValue& value) {
    struct Appender {
        sd_bus_message* message;
        int operator()(bool on) const {
            const int flag = on ? 1 : 0;
            return sd_bus_message_append_basic(message, SD_BUS_TYPE_BOOLEAN, &flag);
        }
        int operator()(std::uint32_t number) const {
            return sd_bus_message_append_basic(message, SD_BUS_TYPE_UINT32, &number);
        }
        int operator()(const std::string& text) const {
            return sd_bus_message_append_basic(message, SD_BUS_TYPE_STRING, text.c_str());
        }
        int operator()(const std::vector<bool>& items) const { return AppendArray(message, SD_BUS_TYPE_BOOLEAN, items); }
        int operator()(const std::vector<std::uint32_t>& items) const {
            return AppendArray(message, SD_BUS_TYPE_UINT32, items);
        }
        int operator()(const std::vector<std::string>& items) const {
            return AppendArray(message, SD_BUS_TYPE_STRING, items);
        }
    };
    return std::visit(Appender{message}, value);
}

}  // namespace vrxd
