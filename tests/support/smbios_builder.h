// Synthetic SMBIOS structure tables: the concatenated structures, each a
// formatted area (type, length, handle, fields) followed by its string set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vrxtest {

using SmbiosBytes = std::vector<std::uint8_t>;
using SmbiosField = std::pair<std::size_t, std::uint8_t>;  // offset, value

inline constexpr std::uint8_t BIOS_INFORMATION_LENGTH = 0x18;
inline constexpr std::uint8_t SMBIOS_TYPE_SYSTEM = 1;
inline constexpr std::uint8_t SMBIOS_TYPE_END_OF_TABLE = 127;
inline constexpr std::uint8_t SMBIOS_TYPE_OEM_FIRST = 128;

// One structure: the formatted area of `length` bytes is zero but for its
// header and `fields`; the strings follow, each with its zero, and one more
// zero closes the set (two zeros when there are none).
SmbiosBytes SmbiosStructure(std::uint8_t type, std::uint8_t length, const std::vector<std::string>& strings,
                            const std::vector<SmbiosField>& fields = {});

// BIOS Information whose BIOS Version field (byte 5) names string `version_string`.
SmbiosBytes BiosInformation(std::uint8_t version_string, const std::vector<std::string>& strings);

SmbiosBytes EndOfTable();

// An OEM structure of exactly `size` bytes (6 or more), to put what follows
// it at a chosen offset.
SmbiosBytes Filler(std::size_t size);

SmbiosBytes Concat(std::initializer_list<SmbiosBytes> parts);

// `bytes` without its last `count` bytes: a structure cut off by the end of
// the table.
SmbiosBytes WithoutLast(SmbiosBytes bytes, std::size_t count);

}  // namespace vrxtest
