#include "smbios_table.h"

#include <algorithm>
#include <cstring>

#include "link_trace.h"
#include "platform/smbios_source.h"

namespace vrx {
namespace {

std::uint8_t global_buffer[SMBIOS_BUFFER_SIZE];

// Size of the string set that starts at `start` up to and including its
// closing double zero, or 0 when the buffer ends first.
std::size_t StringSetSize(const std::uint8_t* buffer, std::size_t capacity, std::size_t start) {
    for (std::size_t i = start; i + 1 < capacity; ++i)
        if (buffer[i] == 0 && buffer[i + 1] == 0) return i + 2 - start;
    return 0;
}

}  // namespace

TableLoad ReadRawSmbiosTable() {
    std::memset(global_buffer, 0, sizeof global_buffer);
    std::size_t length = 0;
    switch (platform::ReadSmbiosTable(global_buffer, sizeof global_buffer, length)) {
        case platform::TableRead::Ok:
            return TableLoad::Loaded;
        case platform::TableRead::TooLarge:
            std::memset(global_buffer, 0, sizeof global_buffer);
            Trace().Notice("Return global_buffer would overflow.  Abort initialization of raw SMBIOS data.\n");
            return TableLoad::TooLarge;
        case platform::TableRead::Unreadable:
            break;
    }
    return TableLoad::Unreadable;
}

bool FindSmbiosStructure(std::uint8_t type, std::uint8_t* destination, std::size_t& size) {
    const std::size_t capacity = size;
    size = 0;
    std::size_t cursor = 0;
    while (cursor + 1 < SMBIOS_BUFFER_SIZE) {
        const std::size_t formatted = global_buffer[cursor + 1];
        if (cursor + formatted >= SMBIOS_BUFFER_SIZE) return false;
        const std::size_t strings = StringSetSize(global_buffer, SMBIOS_BUFFER_SIZE, cursor + formatted);
        if (strings == 0) return false;  // the string set runs past the buffer
        const std::size_t total = formatted + strings;
        if (global_buffer[cursor] == type) {
            if (total >= capacity) return false;
            std::memcpy(destination, global_buffer + cursor, total);
            size = total;
            return true;
        }
        cursor += total;
    }
    return false;
}

void GetSmbiosString(std::uint8_t number, const std::uint8_t* structure, char* destination) {
    destination[0] = '\0';
    std::size_t p = structure[1];
    for (std::uint8_t index = 1; p + 1 < SMBIOS_BUFFER_SIZE && !(structure[p] == 0 && structure[p + 1] == 0);
         ++index) {
        const auto* begin = structure + p;
        const auto* end = std::find(begin, structure + SMBIOS_BUFFER_SIZE, std::uint8_t{0});
        const std::size_t length = static_cast<std::size_t>(end - begin);
        if (index == number) {
            const std::size_t kept = std::min(length, SMBIOS_STRING_FIELD - 1);
            std::memcpy(destination, begin, kept);
            destination[kept] = '\0';
            return;
        }
        if (index == 255) return;
        p += length + 1;
    }
}

}  // namespace vrx
