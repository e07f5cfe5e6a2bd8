// The accelerometer's registers as the G-sensor page presents them: the
// register list, the register table's texts (from the shared register map),
// and the rules that turn the page's controls into register addresses and bytes.
#pragma once

#include <QString>

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "gsensor_registers.h"
#include "protocol.h"

struct RegisterText {
    const char* name;
    const char* type;  // access: "R", "R/W", or empty
    const char* description;
};

// The registers after the reserved ones, which one request reads together.
inline constexpr int GSENSOR_FIRST_BLOCK_REGISTER = vrx::GSENSOR_LAST_RESERVED_REGISTER + 1;
inline constexpr int GSENSOR_BLOCK_COUNT = vrx::GSENSOR_LAST_REGISTER - GSENSOR_FIRST_BLOCK_REGISTER + 1;

// The register list's entries: register 0, then 29 to 57.
inline constexpr const char* GSENSOR_REGISTER_LIST[] = {
    "00 : DEVID",          "29 : THRESH_TAP",    "30 : OFSX",       "31 : OFSY",       "32 : OFSZ",
    "33 : DUR",            "34 : Latent",        "35 : Window",     "36 : THRESH_ACT", "37 : THRESH_INACT",
    "38 : TIME_INACT",     "39 : ACT_INACT_CTL", "40 : THRESH_FF",  "41 : TIME_FF",    "42 : TAP_AXES",
    "43 : ACT_TAP_STATUS", "44 : BW_RATE",       "45 : POWER_CTL",  "46 : INT_ENABLE", "47 : INT_MAP",
    "48 : INT_SOURCE",     "49 : DATA_FORMAT",   "50 : DATA_X0",    "51 : DATA_X1",    "52 : DATA_Y0",
    "53 : DATA_Y1",        "54 : DATA_Z0",       "55 : DATA_Z1",    "56 : FIFO_CTL",   "57 : FIFO_STATUS",
};
static_assert(std::size(GSENSOR_REGISTER_LIST) == 1 + GSENSOR_BLOCK_COUNT);

// An entry names its register as the register map does, but for the
// underscore that the page writes into the data registers' names (DATA_X0).
constexpr bool ListEntryNames(std::string_view entry, const vrxctl::GsensorRegister& reg) {
    const std::size_t colon = entry.find(" : ");
    if (colon != 2 || entry[0] - '0' != reg.address / 10 || entry[1] - '0' != reg.address % 10) return false;
    std::string_view name = entry.substr(colon + 3);
    for (char character : reg.name) {
        if (!name.empty() && name.front() == '_' && character != '_') name.remove_prefix(1);
        if (name.empty() || name.front() != character) return false;
        name.remove_prefix(1);
    }
    return name.empty();
}
static_assert([] {
    for (std::size_t i = 0; i < std::size(GSENSOR_REGISTER_LIST); ++i) {
        if (!ListEntryNames(GSENSOR_REGISTER_LIST[i], vrxctl::GSENSOR_REGISTERS[i])) return false;
    }
    return true;
}());

// The register table's rows: register 0, the reserved range, then 29 to 57.
std::span<const RegisterText> RegisterTableTexts();

// The register of a register list entry, or -1 for none (no selection): the
// reserved registers 1 to 28 are never addressed.
int RegisterAddress(int entry);

// The byte typed into the write entry box, in hexadecimal with or without
// "0x": at most 7 characters count, each in its place; a character that is
// not a hexadecimal digit adds nothing; the low 8 bits of the sum are kept.
std::uint8_t ParseHexByte(const QString& text);
