// The state of the simulated board: identity, the settings the host writes,
// what the board measures (ignition, supply, inputs, fan temperature, tilt),
// the real-time clock and the accelerometer. Not thread-safe by itself: the
// simulator reaches it under its lock (SimulatedBoard::WithBoard).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>

#include "accelerometer.h"
#include "protocol.h"
#include "setting_table.h"

namespace vrxsim {

struct Identity {
    std::uint8_t mcu_version = 5;
    std::uint8_t pcb_revision = 2;  // 0 is revision A
    std::uint8_t dtp_version = 3;
    std::uint8_t boot_loader = 2;
    std::uint8_t power_board = 1;
    std::uint8_t expansion_boards = 0x11;  // first board in bits 0..2, second in bits 3..5
};

struct TimeOfDay {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

class Board {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int FAN_COUNT = 3;
    static constexpr std::uint16_t DEFAULT_SUPPLY_DECIVOLTS = 124;
    static constexpr std::uint16_t LOW_VOLTAGE_ALARM_DECIVOLTS = 110;
    static constexpr int OVER_TEMPERATURE_ALARM_CELSIUS = 70;
    static constexpr Clock::duration SCENARIO_STEP = std::chrono::milliseconds(500);

    // `drift`: the supply voltage wanders, the clock ticks and the
    // accelerometer is noisy; without it every value stays as set.
    explicit Board(bool drift = true, unsigned seed = 1);

    const Identity& GetIdentity() const { return m_identity; }
    void SetIdentity(const Identity& identity) { m_identity = identity; }

    // The bytes the host last wrote for a setting (as many as its rule has).
    std::span<const std::uint8_t> SettingValue(Setting id) const;
    // False, and nothing changes, when the bytes are not a value the host may write.
    bool SetSettingValue(Setting id, std::span<const std::uint8_t> value);
    const SettingValues& Settings() const { return m_settings; }
    void RestoreSettings(const SettingValues& values) { m_settings = values; }
    void LoadDefaults() { m_settings = DefaultSettings(); }

    bool Ignition() const { return m_ignition; }
    void SetIgnition(bool on) { m_ignition = on; }

    // Tenths of a volt, the drift included.
    std::uint16_t SupplyDecivolts() const;
    std::uint16_t NominalSupplyDecivolts() const { return m_supply_decivolts; }
    void SetSupplyDecivolts(std::uint16_t decivolts) { m_supply_decivolts = decivolts; }

    std::uint16_t InputFrequency() const { return m_input_frequency; }
    void SetInputFrequency(std::uint16_t hertz) { m_input_frequency = hertz; }

    std::uint8_t PowerType() const { return m_power_type; }
    void SetPowerType(std::uint8_t type) { m_power_type = type; }

    // Input n (1..4) in bit n-1.
    std::uint8_t Inputs() const { return m_inputs; }
    void SetInputs(std::uint8_t bits) { m_inputs = static_cast<std::uint8_t>(bits & 0x0F); }
    void SetInput(int number, bool high);

    int FanTemperature() const { return m_fan_temperature; }
    void SetFanTemperature(int celsius) { m_fan_temperature = celsius; }
    // Manual mode follows the fan settings, smart mode the temperature.
    std::array<std::uint16_t, FAN_COUNT> FanRpm() const;

    void SetClock(const TimeOfDay& time);
    TimeOfDay ClockTime() const;

    Accelerometer& Gsensor() { return m_gsensor; }
    const Accelerometer& Gsensor() const { return m_gsensor; }
    // False for a non-finite acceleration.
    bool SetTilt(const Acceleration& tilt);

    // The scenario lets the supply fall and the fan temperature rise, and
    // back, one step per SCENARIO_STEP; a step returns the alarm bits of the
    // thresholds it crossed (low voltage falling below 11.0 V, over
    // temperature rising above 70 C), each once per crossing.
    void SetScenario(bool on) { m_scenario.running = on; }
    bool ScenarioRunning() const { return m_scenario.running; }
    std::uint8_t StepScenario();

    void Describe(std::ostream& out) const;

private:
    struct Scenario {
        bool running = false;
        int voltage_step = -1;     // tenths of a volt per step
        int temperature_step = 1;  // degrees per step
    };

    Identity m_identity;
    SettingValues m_settings;
    bool m_drift;
    Clock::time_point m_started = Clock::now();
    bool m_ignition = true;
    std::uint16_t m_supply_decivolts = DEFAULT_SUPPLY_DECIVOLTS;
    std::uint16_t m_input_frequency = 50;
    std::uint8_t m_power_type = 0;
    std::uint8_t m_inputs = 0;
    int m_fan_temperature = 45;
    int m_clock_seconds = 0;  // seconds of the day when last set
    Clock::time_point m_clock_set_at = Clock::now();
    Accelerometer m_gsensor;
    Scenario m_scenario;
};

}  // namespace vrxsim
