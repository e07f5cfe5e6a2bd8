#include "gsensor_registers.h"

#include <cstdio>

#include "text_parsing.h"

namespace vrxctl {
namespace {

constexpr int FIRST_RESERVED = 1;
constexpr int LAST_RESERVED = vrx::GSENSOR_LAST_RESERVED_REGISTER;

constexpr int FULL_RESOLUTION_COUNTS_PER_G = 256;
constexpr int SMALLEST_RANGE_G = 2;

}  // namespace

std::string_view GsensorRegisterName(int address) {
    if (address >= FIRST_RESERVED && address <= LAST_RESERVED) {
        return GSENSOR_RESERVED_NAME;
    }
    const GsensorRegister* entry = FindGsensorRegister(address);
    return entry != nullptr ? entry->name : std::string_view{};
}

std::optional<int> ParseGsensorRegister(std::string_view token) {
    std::optional<int> number = ParseDecimalOrHex(token);
    if (number) {
        return *number <= GSENSOR_LAST_REGISTER ? number : std::nullopt;
    }
    std::string lower = ToLower(token);
    for (const GsensorRegister& entry : GSENSOR_REGISTERS) {
        if (ToLower(entry.name) == lower) {
            return entry.address;
        }
    }
    return std::nullopt;
}

std::string HexDump(std::span<const std::uint8_t> bytes) {
    std::string dump;
    for (std::uint8_t byte : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", byte);
        dump += text;
    }
    return dump;
}

Acceleration DecodeAcceleration(std::span<const std::uint8_t, 6> data) {
    return {DecodeAxis(data[0], data[1]), DecodeAxis(data[2], data[3]), DecodeAxis(data[4], data[5])};
}

int CountsPerG(std::uint8_t data_format) {
    if ((data_format & GSENSOR_FULL_RESOLUTION_BIT) != 0) {
        return FULL_RESOLUTION_COUNTS_PER_G;
    }
    return FULL_RESOLUTION_COUNTS_PER_G >> (data_format & GSENSOR_RANGE_BITS);
}

int RangeG(std::uint8_t data_format) { return SMALLEST_RANGE_G << (data_format & GSENSOR_RANGE_BITS); }

}  // namespace vrxctl
