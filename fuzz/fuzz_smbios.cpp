// Arbitrary bytes as the raw SMBIOS table, read through both exports. The
// table lives in a memory file named by VRX4620_SMBIOS_PATH; the narrow
// results for a 32-byte and a 1000-byte buffer and the wide result must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "VRX4620.h"
#include "require.h"

namespace {

int table_file = -1;

// A memory file that the library opens by its /proc path at every call.
void CreateTableFile() {
    table_file = memfd_create("vrx4620-smbios", MFD_CLOEXEC);
    Require(table_file >= 0, "memfd_create");
    const std::string path = "/proc/self/fd/" + std::to_string(table_file);
    setenv("VRX4620_SMBIOS_PATH", path.c_str(), 1);
}

void ReplaceTable(const std::uint8_t* data, std::size_t size) {
    Require(ftruncate(table_file, 0) == 0, "truncate the table file");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(table_file, data + written, size - written, static_cast<off_t>(written));
        Require(n > 0, "write the table file");
        written += static_cast<std::size_t>(n);
    }
}

bool IsAscii(const char* text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) > 0x7F) return false;
    return true;
}

// The process stays in the "C" locale, which converts ASCII one to one and
// refuses every other byte.
void CheckAgreement(bool small_ok, const char* small, bool large_ok, const char* large, bool wide_ok,
                    const wchar_t* wide) {
    if (small_ok) Require(large_ok && std::strcmp(small, large) == 0, "32-byte result equals 1000-byte result");
    if (large_ok) Require(std::strlen(large) < 1000, "version within its field");
    if (large_ok && !small_ok) Require(std::strlen(large) >= 32 && small[0] == '\0', "too long for 32 bytes");
    Require(wide_ok == (large_ok && IsAscii(large)), "wide succeeds exactly for convertible versions");
    if (!wide_ok) return;
    for (std::size_t i = 0;; ++i) {
        Require(wide[i] == static_cast<wchar_t>(static_cast<unsigned char>(large[i])), "wide equals narrow");
        if (large[i] == '\0') break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VRX4620_TRACE", "/dev/null", 0);
    CreateTableFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReplaceTable(data, size);
    char small[32];
    char large[1000];
    wchar_t wide[1000];
    const bool small_ok = Get_BIOS_Version(small, sizeof small);
    const bool large_ok = Get_BIOS_Version(large, sizeof large);
    const bool wide_ok = Get_BIOS_Version_W(wide, 1000);
    CheckAgreement(small_ok, small, large_ok, large, wide_ok, wide);
    return 0;
}
