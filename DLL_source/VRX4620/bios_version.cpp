// The host's BIOS version, from the BIOS Information structure of the SMBIOS
// table, in the narrow and the wide character width.
#include <cstring>
#include <cwchar>
#include <mutex>

#include "VRX4620.h"
#include "platform/smbios_source.h"
#include "platform/text_encoding.h"
#include "smbios_table.h"

namespace vrx {
namespace {

// The table and the structure copy are shared buffers: one reader at a time.
std::mutex smbios_lock;
std::uint8_t structure_copy[SMBIOS_BUFFER_SIZE];

// The version string from the table; false when the table has no BIOS
// Information structure that fits.
bool VersionFromTable(char* version) {
    std::memset(structure_copy, 0, sizeof structure_copy);
    std::size_t size = sizeof structure_copy;
    if (!FindSmbiosStructure(SMBIOS_TYPE_BIOS, structure_copy, size)) return false;
    GetSmbiosString(structure_copy[BIOS_VERSION_STRING_OFFSET], structure_copy, version);
    return true;
}

bool ReadBiosVersion(char* version) {
    std::lock_guard lock(smbios_lock);
    switch (ReadRawSmbiosTable()) {
        case TableLoad::Loaded:
            return VersionFromTable(version);
        case TableLoad::TooLarge:
            return false;
        case TableLoad::Unreadable:
            break;
    }
    // The raw table is root's on most systems; an ordinary user still sees
    // the version the kernel publishes.
    return !platform::SmbiosTableOverridden() &&
           platform::ReadBiosVersionAttribute(version, SMBIOS_STRING_FIELD);
}

}  // namespace
}  // namespace vrx

extern "C" {

VRX4620_API bool Get_BIOS_Version(char* buffer, unsigned int size) {
    if (!buffer) return false;
    char version[vrx::SMBIOS_STRING_FIELD] = {};
    if (!vrx::ReadBiosVersion(version)) return false;
    const std::size_t length = std::strlen(version);
    if (length + 1 > size) {
        if (size >= 1) buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, version, length + 1);
    return true;
}

VRX4620_API bool Get_BIOS_Version_W(wchar_t* buffer, unsigned int count) {
    if (!buffer) return false;
    char narrow[vrx::SMBIOS_STRING_FIELD] = {};
    if (!Get_BIOS_Version(narrow, sizeof narrow)) return false;
    if (std::strlen(narrow) >= count) return false;
    // Converted aside, so that a failure leaves the caller's buffer as it
    // was; a wide string never has more characters than its narrow form has
    // bytes, so it fits.
    wchar_t wide[vrx::SMBIOS_STRING_FIELD];
    if (!vrx::platform::WidenText(narrow, wide, vrx::SMBIOS_STRING_FIELD)) return false;
    std::wmemcpy(buffer, wide, std::wcslen(wide) + 1);
    return true;
}

}
