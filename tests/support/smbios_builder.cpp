/*
 * Builds SMBIOS table bytes for tests out of plain byte vectors. SmbiosStructure lays out one
 * structure, the other builders of structures call it with fixed arguments, and Concat and
 * WithoutLast then join or shorten the results. Nothing is kept between calls.
 */
#include "smbios_builder.h"

namespace vrxtest {
namespace {

constexpr std::size_t HEADER_SIZE = 4;
constexpr std::size_t BIOS_VERSION_FIELD = 5;

}  // namespace

SmbiosBytes SmbiosStructure(std::uint8_t type, std::uint8_t length, const std::vector<std::string>& strings,
                            const std::vector<SmbiosField>& fields) {
    // Never shorter than the header, so that the three writes below stay in range even for a
    // `length` of 0 to 3; the resize after the fields cuts it back.
    SmbiosBytes bytes(length < HEADER_SIZE ? HEADER_SIZE : length, 0);
    bytes[0] = type;
    bytes[1] = length;
    bytes[2] = type;  // any handle will do
    // An offset past the area throws std::out_of_range.
    for (const auto& [offset, value] : fields) bytes.at(offset) = value;
    bytes.resize(length);
    for (const auto& text : strings) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    if (strings.empty()) bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

SmbiosBytes BiosInformation(std::uint8_t version_string, const std::vector<std::string>& strings) {
    return SmbiosStructure(0, BIOS_INFORMATION_LENGTH, strings, {{BIOS_VERSION_FIELD, version_string}});
}

SmbiosBytes EndOfTable() { return SmbiosStructure(SMBIOS_TYPE_END_OF_TABLE, HEADER_SIZE, {}); }

SmbiosBytes Filler(std::size_t size) {
    // Header, one string and the two closing zeros make up the size.
    const std::size_t text = size > HEADER_SIZE + 2 ? size - HEADER_SIZE - 2 : 0;
    // A size of 20 gives 14 letters: 4 + 14 + 2.
    return SmbiosStructure(SMBIOS_TYPE_OEM_FIRST, HEADER_SIZE, {std::string(text, 'x')});
}

SmbiosBytes Concat(std::initializer_list<SmbiosBytes> parts) {
    SmbiosBytes table;
    for (const auto& part : parts) table.insert(table.end(), part.begin(), part.end());
    return table;
}

SmbiosBytes WithoutLast(SmbiosBytes bytes, std::size_t count) {
    bytes.resize(count < bytes.size() ? bytes.size() - count : 0);
    return bytes;
}

}  // namespace vrxtest
