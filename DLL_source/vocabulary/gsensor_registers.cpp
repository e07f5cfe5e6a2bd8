#include "gsensor_registers.h"

#include <cstdio>

#include "text_parsing.h"

namespace vrxctl {
namespace {

constexpr int FIRST_RESERVED = 1;
constexpr int LAST_RESERVED = vrx::GSENSOR_LAST_RESERVED_REGISTER;

// Registers 29 to 57 in address order.
constexpr std::array<std::string_view, 29> NAMES_FROM_29{
    "THRESH_TAP",  "OFSX",    "OFSY",           "OFSZ",       "DUR",        "Latent",     "Window",
    "THRESH_ACT",  "THRESH_INACT", "TIME_INACT", "ACT_INACT_CTL", "THRESH_FF", "TIME_FF", "TAP_AXES",
    "ACT_TAP_STATUS", "BW_RATE", "POWER_CTL",   "INT_ENABLE", "INT_MAP",    "INT_SOURCE", "DATA_FORMAT",
    "DATAX0",      "DATAX1",  "DATAY0",         "DATAY1",     "DATAZ0",     "DATAZ1",     "FIFO_CTL",
    "FIFO_STATUS"};

constexpr std::uint8_t RANGE_BITS = 0x03;
constexpr std::uint8_t FULL_RESOLUTION_BIT = 0x08;
constexpr int FULL_RESOLUTION_COUNTS_PER_G = 256;
constexpr int SMALLEST_RANGE_G = 2;

int SignedSixteen(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

std::string_view GsensorRegisterName(int address) {
    if (address == GSENSOR_FIRST_REGISTER) {
        return "DEVID";
    }
    if (address >= FIRST_RESERVED && address <= LAST_RESERVED) {
        return "Reserved";
    }
    if (address > LAST_RESERVED && address <= GSENSOR_LAST_REGISTER) {
        return NAMES_FROM_29[static_cast<std::size_t>(address - GSENSOR_FIRST_WRITABLE)];
    }
    return {};
}

std::optional<int> ParseGsensorRegister(std::string_view token) {
    std::optional<int> number = ParseDecimalOrHex(token);
    if (number) {
        return *number <= GSENSOR_LAST_REGISTER ? number : std::nullopt;
    }
    std::string lower = ToLower(token);
    for (int address = GSENSOR_FIRST_REGISTER; address <= GSENSOR_LAST_REGISTER; ++address) {
        std::string_view name = GsensorRegisterName(address);
        if (name != "Reserved" && ToLower(name) == lower) {
            return address;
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
    return {SignedSixteen(data[0], data[1]), SignedSixteen(data[2], data[3]), SignedSixteen(data[4], data[5])};
}

int CountsPerG(std::uint8_t data_format) {
    if ((data_format & FULL_RESOLUTION_BIT) != 0) {
        return FULL_RESOLUTION_COUNTS_PER_G;
    }
    return FULL_RESOLUTION_COUNTS_PER_G >> (data_format & RANGE_BITS);
}

int RangeG(std::uint8_t data_format) { return SMALLEST_RANGE_G << (data_format & RANGE_BITS); }

}  // namespace vrxctl
