// Where the host's SMBIOS data comes from: the raw structure table in
// VRX4620_SMBIOS_PATH or the firmware's DMI table, and, for users who may not
// read that, the firmware's BIOS version attribute.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrx::platform {

enum class TableRead { Ok, TooLarge, Unreadable };

// Reads the raw table into `destination`. TooLarge when it holds `capacity`
// bytes or more.
TableRead ReadSmbiosTable(std::uint8_t* destination, std::size_t capacity, std::size_t& length);

// True when VRX4620_SMBIOS_PATH names the table.
bool SmbiosTableOverridden();

// The BIOS version as the kernel publishes it, without its line end; false
// when it cannot be read. `destination` receives at most capacity - 1 bytes.
bool ReadBiosVersionAttribute(char* destination, std::size_t capacity);

}  // namespace vrx::platform
