#include "board.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "VRX4620.h"

namespace vrxsim {
namespace {

constexpr int SECONDS_PER_DAY = 24 * 60 * 60;

// The supply wanders +-0.2 V around its nominal value over two minutes.
constexpr double DRIFT_DECIVOLTS = 2.0;
constexpr double DRIFT_PERIOD_SECONDS = 120.0;

constexpr std::array<int, Board::FAN_COUNT> FULL_SPEED_RPM = {5000, 4000, 3000};
constexpr std::uint8_t FAN_MODE_MANUAL = 1;

// Smart mode: 30 % at 40 C and below, full speed at 80 C and above.
constexpr int SMART_MIN_DUTY = 30;
constexpr int SMART_START_CELSIUS = 40;
constexpr int SMART_FULL_CELSIUS = 80;

constexpr int SCENARIO_LOW_DECIVOLTS = 105;
constexpr int SCENARIO_HIGH_DECIVOLTS = 124;
constexpr int SCENARIO_LOW_CELSIUS = 45;
constexpr int SCENARIO_HIGH_CELSIUS = 75;

int SmartDuty(int celsius) {
    const int span = SMART_FULL_CELSIUS - SMART_START_CELSIUS;
    const int duty = SMART_MIN_DUTY + (celsius - SMART_START_CELSIUS) * (100 - SMART_MIN_DUTY) / span;
    return std::clamp(duty, SMART_MIN_DUTY, 100);
}

// Moves `value` one step and turns round at the bounds.
int Bounce(int value, int& step, int low, int high) {
    value += step;
    if (value <= low) step = 1;
    if (value >= high) step = -1;
    return value;
}

std::string TwoDigits(int value) { return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)}; }

void DescribeSetting(std::ostream& out, const SettingRow& row, std::span<const std::uint8_t> value) {
    out << "  " << row.key << ":";
    for (std::uint8_t b : value) out << ' ' << static_cast<int>(b);
    out << '\n';
}

}  // namespace

Board::Board(bool drift, unsigned seed) : m_settings(DefaultSettings()), m_drift(drift), m_gsensor(drift, seed) {}

std::span<const std::uint8_t> Board::SettingValue(Setting id) const {
    return std::span(m_settings[static_cast<std::size_t>(id)]).first(RowOf(id).rule.length);
}

bool Board::SetSettingValue(Setting id, std::span<const std::uint8_t> value) {
    if (!RowOf(id).rule.AcceptsValue(value)) return false;
    std::copy(value.begin(), value.end(), m_settings[static_cast<std::size_t>(id)].begin());
    return true;
}

std::uint16_t Board::SupplyDecivolts() const {
    if (!m_drift) return m_supply_decivolts;
    const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    const double offset = DRIFT_DECIVOLTS * std::sin(2.0 * std::numbers::pi * seconds / DRIFT_PERIOD_SECONDS);
    return static_cast<std::uint16_t>(std::clamp(std::lround(m_supply_decivolts + offset), 0L, 0xFFFFL));
}

void Board::SetInput(int number, bool high) {
    const auto bit = static_cast<std::uint8_t>(1u << (number - 1));
    SetInputs(high ? (m_inputs | bit) : (m_inputs & ~bit));
}

std::array<std::uint16_t, Board::FAN_COUNT> Board::FanRpm() const {
    const bool manual = SettingValue(Setting::FanMode)[0] == FAN_MODE_MANUAL;
    const auto settings = SettingValue(Setting::FanValues);
    std::array<std::uint16_t, FAN_COUNT> rpm{};
    for (int fan = 0; fan < FAN_COUNT; ++fan) {
        const int duty = manual ? settings[fan] : SmartDuty(m_fan_temperature);
        rpm[fan] = static_cast<std::uint16_t>(FULL_SPEED_RPM[fan] * duty / 100);
    }
    return rpm;
}

void Board::SetClock(const TimeOfDay& time) {
    m_clock_seconds = (time.hour * 60 + time.minute) * 60 + time.second;
    m_clock_set_at = Clock::now();
}

TimeOfDay Board::ClockTime() const {
    const auto elapsed = m_drift ? std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_clock_set_at).count() : 0;
    const auto seconds = static_cast<int>((m_clock_seconds + elapsed) % SECONDS_PER_DAY);
    return {static_cast<std::uint8_t>(seconds / 3600), static_cast<std::uint8_t>(seconds / 60 % 60),
            static_cast<std::uint8_t>(seconds % 60)};
}

bool Board::SetTilt(const Acceleration& tilt) {
    if (!std::isfinite(tilt.x) || !std::isfinite(tilt.y) || !std::isfinite(tilt.z)) return false;
    m_gsensor.SetTilt(tilt);
    return true;
}

std::uint8_t Board::StepScenario() {
    const int volts_before = m_supply_decivolts;
    const int volts_after = Bounce(volts_before, m_scenario.voltage_step, SCENARIO_LOW_DECIVOLTS, SCENARIO_HIGH_DECIVOLTS);
    const int celsius_before = m_fan_temperature;
    const int celsius_after = Bounce(celsius_before, m_scenario.temperature_step, SCENARIO_LOW_CELSIUS, SCENARIO_HIGH_CELSIUS);
    m_supply_decivolts = static_cast<std::uint16_t>(std::max(volts_after, 0));
    m_fan_temperature = celsius_after;

    std::uint8_t alarms = 0;
    if (volts_before >= LOW_VOLTAGE_ALARM_DECIVOLTS && volts_after < LOW_VOLTAGE_ALARM_DECIVOLTS) {
        alarms |= VRX4620_ALARM_LOW_VOLTAGE;
    }
    if (celsius_before <= OVER_TEMPERATURE_ALARM_CELSIUS && celsius_after > OVER_TEMPERATURE_ALARM_CELSIUS) {
        alarms |= VRX4620_ALARM_OVER_TEMPERATURE;
    }
    return alarms;
}

void Board::Describe(std::ostream& out) const {
    const auto supply = SupplyDecivolts();
    const auto rpm = FanRpm();
    const auto clock = ClockTime();
    const auto& tilt = m_gsensor.Tilt();
    out << "identity: MCU " << int{m_identity.mcu_version} << ", PCB " << static_cast<char>('A' + m_identity.pcb_revision)
        << ", DTP " << int{m_identity.dtp_version} << ", boot loader " << int{m_identity.boot_loader} << ", power board "
        << int{m_identity.power_board} << ", expansion boards " << (m_identity.expansion_boards & 0x07) << " and "
        << ((m_identity.expansion_boards >> 3) & 0x07) << '\n';
    out << "ignition: " << (m_ignition ? "on" : "off") << '\n';
    out << "supply: " << supply / 10 << '.' << supply % 10 << " V (nominal " << m_supply_decivolts / 10 << '.'
        << m_supply_decivolts % 10 << " V)\n";
    out << "input frequency: " << m_input_frequency << " Hz\n";
    out << "power type: " << int{m_power_type} << '\n';
    out << "inputs: " << int{m_inputs} << '\n';
    out << "fan temperature: " << m_fan_temperature << " C; fan rpm: " << rpm[0] << ' ' << rpm[1] << ' ' << rpm[2] << '\n';
    out << "clock: " << TwoDigits(clock.hour) << ':' << TwoDigits(clock.minute) << ':' << TwoDigits(clock.second) << '\n';
    out << "tilt: " << tilt.x << ' ' << tilt.y << ' ' << tilt.z << " g; accelerometer "
        << (m_gsensor.Measuring() ? "measuring" : "standing by") << '\n';
    out << "scenario: " << (m_scenario.running ? "on" : "off") << '\n';
    out << "settings:\n";
    for (const SettingRow& row : SettingRows()) DescribeSetting(out, row, SettingValue(row.id));
}

}  // namespace vrxsim
