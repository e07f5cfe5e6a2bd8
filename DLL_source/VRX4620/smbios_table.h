// The raw SMBIOS structure table and the walk through it. The table comes
// from outside: every read is bounded by the buffers here, whatever lengths
// the table claims.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrx {

inline constexpr std::size_t SMBIOS_BUFFER_SIZE = 64000;
inline constexpr std::size_t SMBIOS_STRING_FIELD = 1000;
inline constexpr std::uint8_t SMBIOS_TYPE_BIOS = 0;
inline constexpr std::size_t BIOS_VERSION_STRING_OFFSET = 5;

// Outcome of loading the table into global_buffer.
enum class TableLoad { Loaded, TooLarge, Unreadable };

TableLoad ReadRawSmbiosTable();

// Copies the first structure of `type` in global_buffer (formatted area and
// string set) into `destination`. `size` holds its capacity on entry, the
// copied length on exit (0 when nothing was copied).
bool FindSmbiosStructure(std::uint8_t type, std::uint8_t* destination, std::size_t& size);

// Copies string `number` (from 1) of the structure's string set into a field
// of SMBIOS_STRING_FIELD bytes, cut to fit; an empty string when there is none.
// `structure` points to a buffer of SMBIOS_BUFFER_SIZE bytes.
void GetSmbiosString(std::uint8_t number, const std::uint8_t* structure, char* destination);

}  // namespace vrx
