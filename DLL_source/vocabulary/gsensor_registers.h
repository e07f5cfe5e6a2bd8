// The accelerometer's register map as the tool names it, and the decoding of
// its acceleration data.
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
inline constexpr int GSENSOR_DATA_FORMAT = 49;
using vrx::GSENSOR_DATAX0;

// The name of a register, "Reserved" for 1 to 28, empty outside the map.
std::string_view GsensorRegisterName(int address);
// A register by number (decimal or 0x hex) or by name (any case): "45", "0x2D", "power_ctl".
std::optional<int> ParseGsensorRegister(std::string_view token);

// "%02X " for every byte, as register values are shown.
std::string HexDump(std::span<const std::uint8_t> bytes);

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
