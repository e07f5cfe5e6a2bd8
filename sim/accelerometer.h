// The board's accelerometer as the MCU reaches it: a file of 58 registers
// (the register map of gsensor_registers.h) with the part's power-on values. While POWER_CTL has its measure bit set,
// the six data registers give the acceleration of the board's tilt in the
// resolution that DATA_FORMAT selects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

#include "gsensor_registers.h"
#include "protocol.h"

namespace vrxsim {

struct Acceleration {
    double x = 0.0;  // in g
    double y = 0.0;
    double z = 1.0;
};

class Accelerometer {
public:
    static constexpr std::size_t REGISTER_COUNT = vrx::GSENSOR_LAST_REGISTER + 1;
    static constexpr std::uint8_t DEVID = vrxctl::GSENSOR_DEVID;
    static constexpr std::uint8_t POWER_CTL = vrxctl::GSENSOR_POWER_CTL;
    static constexpr std::uint8_t INT_SOURCE = vrxctl::GSENSOR_INT_SOURCE;
    static constexpr std::uint8_t DATA_FORMAT = vrxctl::GSENSOR_DATA_FORMAT;
    static constexpr std::uint8_t DATAX0 = vrxctl::GSENSOR_DATAX0;
    static constexpr std::uint8_t DATAZ1 = vrxctl::GSENSOR_DATAZ1;
    static constexpr std::uint8_t DEVICE_ID = 0xE5;
    static constexpr std::uint8_t MEASURE = vrxctl::GSENSOR_MEASURE_BIT;

    Accelerometer(bool noise, unsigned seed);

    // Back to the part's power-on register values; the tilt stays.
    void Reset();

    // Reads the registers first.. as far as `out` reaches or the last
    // register; returns how many were read. The data registers of one run
    // come from one sample.
    std::size_t Read(std::uint8_t first, std::span<std::uint8_t> out);

    // Writes consecutive registers, all or none: false when one of them is
    // read-only, reserved or past the last register.
    bool Write(std::uint8_t first, std::span<const std::uint8_t> data);

    static bool Writable(std::uint8_t reg);

    void SetTilt(const Acceleration& tilt) { m_tilt = tilt; }
    const Acceleration& Tilt() const { return m_tilt; }
    bool Measuring() const { return (m_registers[POWER_CTL] & MEASURE) != 0; }
    std::uint8_t Stored(std::uint8_t reg) const { return m_registers[reg]; }

private:
    using Sample = std::array<std::uint8_t, vrx::GSENSOR_AXIS_BYTES>;  // DATAX0 .. DATAZ1
    Sample TakeSample();
    std::int16_t AxisCounts(double g);

    std::array<std::uint8_t, REGISTER_COUNT> m_registers{};
    Acceleration m_tilt;
    bool m_noise;
    std::minstd_rand m_random;
};

}  // namespace vrxsim
