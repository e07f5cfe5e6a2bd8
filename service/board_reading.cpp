#include "board_reading.h"

#include <cstdlib>

#include "VRX4620.h"
#include "board_names.h"
#include "settings_table.h"

namespace vrxd {
namespace {

// The names of a setting's fields, in order: "cpu", "top", "kit" for fan-rpm.
std::vector<std::string_view> FieldKeys(std::string_view setting_name) {
    std::vector<std::string_view> keys;
    if (const vrxctl::Setting* setting = vrxctl::FindSetting(setting_name)) {
        for (const vrxctl::Field& field : setting->fields) keys.push_back(field.key);
    }
    return keys;
}

// A value only the bus shows: read as the tool reads its setting, its values
// named after the setting's fields.
BoardValueRow BusOnlyRow(std::string_view setting_name, bool once = false) {
    BoardValueRow row;
    row.setting = setting_name;
    row.once = once;
    row.names = FieldKeys(setting_name);
    return row;
}

// The first row with `key`'s value (setting, source); the table's size when none.
std::size_t RowOf(const std::vector<BoardValueRow>& rows, std::string_view BoardValueRow::*key, std::string_view value) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].*key == value) return i;
    }
    return rows.size();
}

int ReadRow(const BoardValueRow& row, int* values) {
    if (row.read) return row.read(values);
    return vrxctl::FindSetting(row.setting)->read(std::span<int>(values, row.names.size()));
}

// The delay byte holds both delays, each an option and an enabled flag; the
// rows of either delay share one read of it.
constexpr std::string_view DELAY_BYTE = "delay byte";
enum DelayByte : std::size_t { OFF_OPTION, ON_OPTION, OFF_ENABLED, ON_ENABLED };

int ReadDelayByte(int* v) { return GetDelayTimeOption(v + OFF_OPTION, v + ON_OPTION, v + OFF_ENABLED, v + ON_ENABLED); }

// As the power-off-delay and power-on-delay settings read their fields: option, enabled.
template <DelayByte option, DelayByte enabled>
int DelayHalf(const std::vector<int>& delay, int* values) {
    values[0] = delay[option];
    values[1] = delay[enabled];
    return DEV_OK;
}

// The MCU's delay-off: how long after the ignition goes off it cuts the
// power, in seconds (the board gives the timer's option), and whether it does.
int PowerOffDelay(const std::vector<int>& delay, int* values, bool enabled) {
    const auto& timers = vrxctl::POWER_OFF_TIMERS;
    const int option = delay[OFF_OPTION];
    if (option < 0 || static_cast<std::size_t>(option) >= timers.size()) return DEV_ERR_BAD_RESPONSE;
    values[0] = enabled ? (delay[OFF_ENABLED] == 1 ? 1 : 0) : timers[static_cast<std::size_t>(option)].seconds;
    return DEV_OK;
}

std::vector<BoardValueRow> MakeTable() {
    using R = BoardValueRow;
    std::vector<BoardValueRow> rows{
        R{"ignition", "vrx4620_ignition_on", "1 while the ignition is on", "", {"ignition"}, 1, true, true, false,
          [](int* v) { return GetIgnitionStatus(v); }, "ignition"},
        R{"supply_voltage_millivolts", "vrx4620_supply_voltage_volts", "The supply voltage the MCU measures", "",
          {}, 1000, false, false, false, [](int* v) { return GetSupplyVoltage(v); }, "supply-voltage"},
        R{"input_frequency_hertz", "vrx4620_input_frequency_hertz", "The frequency at the frequency input", "",
          {}, 1, false, false, false, [](int* v) { return GetInputFrequency(v); }, "input-frequency"},
        R{"inputs", "vrx4620_digital_input", "1 while the digital input is high", "input",
          {"in1", "in2", "in3", "in4"}, 1, true, true, false,
          [](int* v) { return GetMDIStatus(v, v + 1, v + 2, v + 3); }, "inputs"},
        R{"outputs", "vrx4620_digital_output", "1 while the digital output is on", "output",
          {"out1", "out2", "out3", "out4"}, 1, true, true, false,
          [](int* v) { return GetMDOStatus(v, v + 1, v + 2, v + 3); }, "outputs"},
        R{"fan_rpm", "vrx4620_fan_speed_rpm", "The fan's speed in revolutions per minute", "fan", {}, 1, false, false,
          false, [](int* v) { return GetFanRPM(v, v + 1, v + 2); }, "fan-rpm"},
        R{"fan_mode", "vrx4620_fan_mode", "The fans' mode as the MCU numbers it", "", {}, 1, false, true, false,
          [](int* v) { return GetFanMode(v); }, "fan-mode"},
        // The module switches: one metric, labelled by module.
        R{"modules", "vrx4620_module_enabled", "1 while the module is switched on", "module",
          {}, 1, true, true, false, [](int* v) { return GetWWANStatus(v, v + 1, v + 2); }, "wwan"},
        R{"modules", "vrx4620_module_enabled", "", "module", {"wifi1", "wifi2"}, 1, true, true, false,
          [](int* v) { return GetWiFiStatus(v, v + 1); }, "wifi"},
        R{"modules", "vrx4620_module_enabled", "", "module", {"bluetooth"}, 1, true, true, false,
          [](int* v) { return GetBTStatus(v); }, "bluetooth"},
        R{"modules", "vrx4620_module_enabled", "", "module", {"gps"}, 1, true, true, false,
          [](int* v) { return GetGPSStatus(v); }, "gps"},
        R{"modules", "vrx4620_module_enabled", "", "module", {}, 1, true, true, false,
          [](int* v) { return GetUSBStatus(v, v + 1, v + 2, v + 3); }, "usb"},
        R{"modules", "vrx4620_module_enabled", "", "module", {"ext_12v"}, 1, true, true, false,
          [](int* v) { return GetExternal12VStatus(v); }, "ext-12v"},
        R{"modules", "vrx4620_module_enabled", "", "module", {"wake_on_lan"}, 1, true, true, false,
          [](int* v) { return GetWakeOnLanStatus(v); }, "wake-on-lan"},
        R{"power_off_delay_seconds", "vrx4620_power_off_delay_seconds",
          "How long after the ignition goes off the MCU cuts the power (its delay-off timer)", "", {"seconds"}, 1,
          false, true, false, nullptr, {},
          [](const std::vector<int>& delay, int* v) { return PowerOffDelay(delay, v, false); }, DELAY_BYTE},
        R{"power_off_delay_enabled", "vrx4620_power_off_delay_enabled",
          "1 while the MCU cuts the power once its delay-off timer ran out after the ignition went off", "",
          {"enabled"}, 1, true, true, false, nullptr, {},
          [](const std::vector<int>& delay, int* v) { return PowerOffDelay(delay, v, true); }, DELAY_BYTE},
        R{"", "", "", "", {"off_option", "on_option", "off_enabled", "on_enabled"}, 1, false, false, false,
          ReadDelayByte, {}, nullptr, {}, DELAY_BYTE},
        // The versions, for the state message and the bus.
        R{"firmware", "", "", "part", {"mcu"}, 1, false, false, true, [](int* v) { return GetMCUVersion(v); },
          "mcu-firmware"},
        R{"firmware", "", "", "part", {"bootloader"}, 1, false, false, true, [](int* v) { return GetBLVersion(v); },
          "boot-loader-version"},
        R{"firmware", "", "", "part", {"power_board"}, 1, false, false, true,
          [](int* v) { return GetPowerBoardVersion(v); }, "power-board-version"},
        R{"firmware", "", "", "part", {"hardware_revision"}, 1, false, false, true,
          [](int* v) { return GetHWVersion(v); }, "pcb-revision"},
    };
    // A row without names of its own names its values as its setting names its fields.
    for (BoardValueRow& row : rows) {
        if (row.names.empty()) row.names = FieldKeys(row.setting);
    }
    // The rest of what vrx4620ctl status shows, for the bus only.
    for (std::string_view setting : {"power-type", "low-battery"}) rows.push_back(BusOnlyRow(setting));
    using Derive = int (*)(const std::vector<int>&, int*);
    for (auto [setting, derive] : {std::pair<std::string_view, Derive>{"power-off-delay", DelayHalf<OFF_OPTION, OFF_ENABLED>},
                                   std::pair<std::string_view, Derive>{"power-on-delay", DelayHalf<ON_OPTION, ON_ENABLED>}}) {
        BoardValueRow row = BusOnlyRow(setting);
        row.derive = derive;
        row.from = DELAY_BYTE;
        rows.push_back(std::move(row));
    }
    for (std::string_view setting : {"wake-up-time", "rtc-wakeup", "sim", "watchdog", "leds", "fan-values"}) {
        rows.push_back(BusOnlyRow(setting));
    }
    for (std::string_view setting : {"library-version", "dtp-version", "expansion-boards"}) {
        rows.push_back(BusOnlyRow(setting, true));
    }
    return rows;
}

}  // namespace

const std::vector<BoardValueRow>& BoardValueTable() {
    static const std::vector<BoardValueRow> table = [] {
        std::vector<BoardValueRow> rows = MakeTable();
        for (const BoardValueRow& row : rows) {
            if (row.names.empty() || row.names.size() > MAX_VALUES_PER_READ) std::abort();
            if (row.derive && RowOf(rows, &BoardValueRow::source, row.from) >= rows.size()) std::abort();
            if (!row.read && !row.derive && !vrxctl::FindSetting(row.setting)) std::abort();
        }
        return rows;
    }();
    return table;
}

const std::optional<std::vector<int>>& BoardReading::Of(std::string_view setting, int* result) const {
    static const std::optional<std::vector<int>> none;
    const std::size_t row = RowOf(BoardValueTable(), &BoardValueRow::setting, setting);
    if (row >= values.size()) {
        if (result) *result = DEV_ERR_NOT_CONNECTED;
        return none;
    }
    if (result) *result = row < results.size() ? results[row] : DEV_ERR_NOT_CONNECTED;
    return values[row];
}

bool BoardReading::Complete() const {
    for (const auto& row : values) {
        if (!row) return false;
    }
    return !values.empty();
}

bool BoardReading::DiscreteChangeFrom(const BoardReading& other) const {
    const auto& table = BoardValueTable();
    for (std::size_t i = 0; i < table.size() && i < values.size() && i < other.values.size(); ++i) {
        if (table[i].discrete && values[i] != other.values[i]) return true;
    }
    return false;
}

// Rows derived from another row's values: from the same read of the board.
void DeriveRows(BoardReading& reading) {
    const auto& table = BoardValueTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const BoardValueRow& row = table[i];
        if (!row.derive) continue;
        const std::size_t source = RowOf(table, &BoardValueRow::source, row.from);
        reading.results[i] = reading.results[source];
        if (!reading.values[source]) continue;
        int values[MAX_VALUES_PER_READ] = {};
        reading.results[i] = row.derive(*reading.values[source], values);
        if (reading.results[i] == DEV_OK) reading.values[i] = std::vector<int>(values, values + row.names.size());
    }
}

BoardReading ReadBoard(const BoardReading* previous, const std::function<bool()>& stopping) {
    const auto& table = BoardValueTable();
    BoardReading reading;
    reading.values.resize(table.size());
    // What is left unread once the board stopped answering timed out, as the reads before it.
    reading.results.assign(table.size(), DEV_ERR_TIMEOUT);
    int timeouts_in_a_row = 0;
    for (std::size_t i = 0; i < table.size() && timeouts_in_a_row < TIMEOUTS_BEFORE_GIVING_UP; ++i) {
        if (stopping && stopping()) break;
        const BoardValueRow& row = table[i];
        if (row.derive) continue;
        if (row.once && previous && i < previous->values.size() && previous->values[i]) {
            reading.values[i] = previous->values[i];
            reading.results[i] = DEV_OK;
            continue;
        }
        int values[MAX_VALUES_PER_READ] = {};
        const int result = ReadRow(row, values);
        reading.results[i] = result;
        if (result == DEV_OK) reading.values[i] = std::vector<int>(values, values + row.names.size());
        timeouts_in_a_row = result == DEV_ERR_TIMEOUT ? timeouts_in_a_row + 1 : 0;
    }
    DeriveRows(reading);
    reading.when = std::chrono::system_clock::now();
    return reading;
}

BoardReader::BoardReader(std::chrono::milliseconds interval) : m_interval(interval) {}

BoardReader::~BoardReader() { Stop(); }

void BoardReader::AddListener(Listener listener) { m_listeners.push_back(std::move(listener)); }

bool BoardReader::Start(std::string& error) {
    std::lock_guard lock(m_start_mutex);
    if (m_thread.Running()) return true;  // the fleet and the bus may both ask
    return m_thread.Start([this] { Loop(); }, error);
}

void BoardReader::Stop() {
    std::lock_guard lock(m_start_mutex);
    m_thread.Stop();
}

std::optional<BoardReading> BoardReader::Latest() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

void BoardReader::Loop() {
    const auto stopping = [this] { return m_thread.Stopping(); };
    std::optional<BoardReading> previous;
    for (;;) {
        const auto next = std::chrono::steady_clock::now() + m_interval;
        BoardReading reading = ReadBoard(previous ? &*previous : nullptr, stopping);
        // A reading the stop cut short would tell its listeners of reads that
        // were never made.
        if (stopping()) return;
        const bool changed = !previous || reading.DiscreteChangeFrom(*previous);
        {
            std::lock_guard lock(m_mutex);
            m_latest = reading;
        }
        for (const Listener& listener : m_listeners) listener(reading, changed);
        previous = std::move(reading);
        if (!m_thread.SleepUntil(next)) return;
    }
}

}  // namespace vrxd
