#include "accelerometer.h"

#include <algorithm>
#include <cmath>

namespace vrxsim {
namespace {

constexpr std::uint8_t BW_RATE_DEFAULT = 0x0A;    // 100 Hz output rate
constexpr std::uint8_t INT_SOURCE_DEFAULT = 0x02; // watermark
constexpr std::uint8_t DATA_READY = 0x80;

constexpr int TEN_BIT_LIMIT = 512;
constexpr int NOISE_COUNTS = 2;

bool IsDataRegister(std::size_t reg) { return reg >= Accelerometer::DATAX0 && reg <= Accelerometer::DATAZ1; }

}  // namespace

Accelerometer::Accelerometer(bool noise, unsigned seed) : m_noise(noise), m_random(seed) { Reset(); }

void Accelerometer::Reset() {
    m_registers.fill(0);
    m_registers[DEVID] = DEVICE_ID;
    m_registers[vrxctl::GSENSOR_BW_RATE] = BW_RATE_DEFAULT;
    m_registers[INT_SOURCE] = INT_SOURCE_DEFAULT;
}

bool Accelerometer::Writable(std::uint8_t reg) { return vrxctl::GsensorWritable(reg); }

std::size_t Accelerometer::Read(std::uint8_t first, std::span<std::uint8_t> out) {
    if (first >= REGISTER_COUNT) return 0;
    const std::size_t count = std::min(out.size(), REGISTER_COUNT - first);
    const bool needs_sample = first <= DATAZ1 && first + count > DATAX0;
    const Sample sample = needs_sample ? TakeSample() : Sample{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t reg = first + i;
        if (IsDataRegister(reg)) {
            out[i] = sample[reg - DATAX0];
        } else if (reg == INT_SOURCE && Measuring()) {
            out[i] = static_cast<std::uint8_t>(m_registers[reg] | DATA_READY);
        } else {
            out[i] = m_registers[reg];
        }
    }
    return count;
}

bool Accelerometer::Write(std::uint8_t first, std::span<const std::uint8_t> data) {
    for (std::size_t reg = first; reg < first + data.size(); ++reg) {
        if (reg >= REGISTER_COUNT || !Writable(static_cast<std::uint8_t>(reg))) return false;
    }
    std::copy(data.begin(), data.end(), m_registers.begin() + first);
    return true;
}

Accelerometer::Sample Accelerometer::TakeSample() {
    Sample sample{};
    if (!Measuring()) return sample;
    const double axes[3] = {m_tilt.x, m_tilt.y, m_tilt.z};
    for (int axis = 0; axis < 3; ++axis) {
        const auto bytes = vrxctl::EncodeAxis(AxisCounts(axes[axis]));
        sample[2 * axis] = bytes[0];
        sample[2 * axis + 1] = bytes[1];
    }
    return sample;
}

// Full resolution keeps 3.9 mg per count in every range and widens the value;
// the 10-bit mode keeps the width and coarsens the count.
std::int16_t Accelerometer::AxisCounts(double g) {
    const std::uint8_t format = m_registers[DATA_FORMAT];
    const int range = format & vrxctl::GSENSOR_RANGE_BITS;
    const bool full_resolution = (format & vrxctl::GSENSOR_FULL_RESOLUTION_BIT) != 0;
    const double counts_per_g = vrxctl::CountsPerG(format);
    const int limit = full_resolution ? TEN_BIT_LIMIT << range : TEN_BIT_LIMIT;
    long counts = std::lround(std::clamp(g * counts_per_g, -2.0 * limit, 2.0 * limit));
    if (m_noise) counts += std::uniform_int_distribution<int>(-NOISE_COUNTS, NOISE_COUNTS)(m_random);
    return static_cast<std::int16_t>(std::clamp<long>(counts, -limit, limit - 1));
}

}  // namespace vrxsim
