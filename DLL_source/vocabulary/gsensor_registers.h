// The accelerometer's register map: each register's address, name, access
// and meaning, as the tool, the utility and the simulated board know it, and
// the decoding of its acceleration data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol.h"

namespace vrxctl {

inline constexpr int GSENSOR_FIRST_REGISTER = 0;
using vrx::GSENSOR_LAST_REGISTER;
inline constexpr int GSENSOR_FIRST_WRITABLE = vrx::GSENSOR_LAST_RESERVED_REGISTER + 1;  // the reserved: do not access
inline constexpr int GSENSOR_MAX_READ_COUNT = vrx::GSENSOR_MAX_READ;
inline constexpr int GSENSOR_MAX_WRITE_COUNT = vrx::GSENSOR_MAX_WRITE;
inline constexpr int GSENSOR_DEVID = 0x00;
inline constexpr int GSENSOR_ACT_TAP_STATUS = 0x2B;
inline constexpr int GSENSOR_BW_RATE = 0x2C;
inline constexpr int GSENSOR_POWER_CTL = 0x2D;
inline constexpr int GSENSOR_INT_SOURCE = 0x30;
inline constexpr int GSENSOR_DATA_FORMAT = 0x31;
using vrx::GSENSOR_DATAX0;
inline constexpr int GSENSOR_DATAZ1 = GSENSOR_DATAX0 + vrx::GSENSOR_AXIS_BYTES - 1;
inline constexpr int GSENSOR_FIFO_STATUS = 0x39;

// POWER_CTL: the part measures while this bit is set.
inline constexpr std::uint8_t GSENSOR_MEASURE_BIT = 0x08;
// DATA_FORMAT: the range (+-2 g shifted left by these bits) and full resolution.
inline constexpr std::uint8_t GSENSOR_RANGE_BITS = 0x03;
inline constexpr std::uint8_t GSENSOR_FULL_RESOLUTION_BIT = 0x08;

enum class GsensorAccess { Read, ReadWrite };

struct GsensorRegister {
    int address;
    std::string_view name;
    GsensorAccess access;
    std::string_view meaning;
};

inline constexpr std::string_view GSENSOR_RESERVED_NAME = "Reserved";
inline constexpr std::string_view GSENSOR_RESERVED_MEANING = "Reserved; do not access";

// Register 0, then 29 to 57, in address order; 1 to 28 are reserved.
inline constexpr std::array<GsensorRegister, 30> GSENSOR_REGISTERS{{
    {GSENSOR_DEVID, "DEVID", GsensorAccess::Read, "Device ID"},
    {29, "THRESH_TAP", GsensorAccess::ReadWrite, "Tap threshold"},
    {30, "OFSX", GsensorAccess::ReadWrite, "X-axis offset"},
    {31, "OFSY", GsensorAccess::ReadWrite, "Y-axis offset"},
    {32, "OFSZ", GsensorAccess::ReadWrite, "Z-axis offset"},
    {33, "DUR", GsensorAccess::ReadWrite, "Tap duration"},
    {34, "Latent", GsensorAccess::ReadWrite, "Tap latency"},
    {35, "Window", GsensorAccess::ReadWrite, "Tap window"},
    {36, "THRESH_ACT", GsensorAccess::ReadWrite, "Activity threshold"},
    {37, "THRESH_INACT", GsensorAccess::ReadWrite, "Inactivity threshold"},
    {38, "TIME_INACT", GsensorAccess::ReadWrite, "Inactivity time"},
    {39, "ACT_INACT_CTL", GsensorAccess::ReadWrite, "Axis enable control for activity and inactivity detection"},
    {40, "THRESH_FF", GsensorAccess::ReadWrite, "Free-fall threshold"},
    {41, "TIME_FF", GsensorAccess::ReadWrite, "Free-fall time"},
    {42, "TAP_AXES", GsensorAccess::ReadWrite, "Axis control for single tap/double tap"},
    {GSENSOR_ACT_TAP_STATUS, "ACT_TAP_STATUS", GsensorAccess::Read, "Source of single tap/double tap"},
    {GSENSOR_BW_RATE, "BW_RATE", GsensorAccess::ReadWrite, "Data rate and power mode control"},
    {GSENSOR_POWER_CTL, "POWER_CTL", GsensorAccess::ReadWrite, "Power-saving features control"},
    {46, "INT_ENABLE", GsensorAccess::ReadWrite, "Interrupt enable control"},
    {47, "INT_MAP", GsensorAccess::ReadWrite, "Interrupt mapping control"},
    {GSENSOR_INT_SOURCE, "INT_SOURCE", GsensorAccess::Read, "Source of interrupts"},
    {GSENSOR_DATA_FORMAT, "DATA_FORMAT", GsensorAccess::ReadWrite, "Data format control"},
    {GSENSOR_DATAX0, "DATAX0", GsensorAccess::Read, "X-Axis Data 0"},
    {51, "DATAX1", GsensorAccess::Read, "X-Axis Data 1"},
    {52, "DATAY0", GsensorAccess::Read, "Y-Axis Data 0"},
    {53, "DATAY1", GsensorAccess::Read, "Y-Axis Data 1"},
    {54, "DATAZ0", GsensorAccess::Read, "Z-Axis Data 0"},
    {GSENSOR_DATAZ1, "DATAZ1", GsensorAccess::Read, "Z-Axis Data 1"},
    {56, "FIFO_CTL", GsensorAccess::ReadWrite, "FIFO control"},
    {GSENSOR_FIFO_STATUS, "FIFO_STATUS", GsensorAccess::Read, "FIFO status"},
}};
static_assert(GSENSOR_REGISTERS.size() == 1 + GSENSOR_LAST_REGISTER - vrx::GSENSOR_LAST_RESERVED_REGISTER);

// The register at `address`; none for a reserved one or one outside the map.
constexpr const GsensorRegister* FindGsensorRegister(int address) {
    for (const GsensorRegister& entry : GSENSOR_REGISTERS) {
        if (entry.address == address) return &entry;
    }
    return nullptr;
}

// Whether a write may reach `address`: not reserved, not read-only, in the map.
constexpr bool GsensorWritable(int address) {
    const GsensorRegister* entry = FindGsensorRegister(address);
    return entry != nullptr && entry->access == GsensorAccess::ReadWrite;
}

// The name of a register, "Reserved" for 1 to 28, empty outside the map.
std::string_view GsensorRegisterName(int address);
// A register by number (decimal or 0x hex) or by name (any case): "45", "0x2D", "power_ctl".
std::optional<int> ParseGsensorRegister(std::string_view token);

// "%02X " for every byte, as register values are shown.
std::string HexDump(std::span<const std::uint8_t> bytes);

// One axis as its two data registers hold it: signed 16 bits, low byte first.
constexpr int DecodeAxis(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}
constexpr std::array<std::uint8_t, 2> EncodeAxis(std::int16_t counts) {
    const auto bits = static_cast<std::uint16_t>(counts);
    return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
}

struct Acceleration {
    int x = 0;  // least significant bits, signed
    int y = 0;
    int z = 0;
};
// Six data bytes from DATAX0: X, Y and Z, each signed 16 bits with the low byte first.
Acceleration DecodeAcceleration(std::span<const std::uint8_t, 6> data);

// Counts per g for a DATA_FORMAT value: 256 at full resolution, else 256
// shifted right by the range bits (+-2 g, 4 g, 8 g, 16 g).
int CountsPerG(std::uint8_t data_format);
int RangeG(std::uint8_t data_format);

}  // namespace vrxctl
