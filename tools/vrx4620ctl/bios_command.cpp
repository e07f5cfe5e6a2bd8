// bios: the host's BIOS version, read through both the narrow and the wide
// export; the two must agree.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "command_registry.h"

namespace vrxctl {
namespace {

// The library keeps at most 999 characters of the version.
constexpr unsigned int VERSION_CAPACITY = 1000;

std::optional<std::string> NarrowVersion() {
    std::array<char, VERSION_CAPACITY> buffer{};
    if (!Get_BIOS_Version(buffer.data(), VERSION_CAPACITY)) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

std::optional<std::wstring> WideVersion() {
    std::array<wchar_t, VERSION_CAPACITY> buffer{};
    if (!Get_BIOS_Version_W(buffer.data(), VERSION_CAPACITY)) {
        return std::nullopt;
    }
    return std::wstring(buffer.data());
}

// The conversion the wide export makes: the locale's multibyte encoding.
std::optional<std::wstring> Widened(const std::string& narrow) {
    std::wstring wide(narrow.size() + 1, L'\0');
    std::size_t length = std::mbstowcs(wide.data(), narrow.c_str(), wide.size());
    if (length == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    wide.resize(length);
    return wide;
}

int ShowBiosVersion(const CommandOutput& output) {
    std::optional<std::string> narrow = NarrowVersion();
    if (!narrow) {
        return output.Report(Failure::RequestFailed, "the BIOS version could not be read from the SMBIOS table");
    }
    std::optional<std::wstring> wide = WideVersion();
    if (!wide || Widened(*narrow) != *wide) {
        return output.Report(Failure::RequestFailed, "the two reads of the BIOS version (Get_BIOS_Version and Get_BIOS_Version_W) "
                                    "disagree; the narrow one gave '" + *narrow + "'");
    }
    if (narrow->empty()) {
        return output.Report(Failure::NotFound, "the SMBIOS table holds no BIOS version");
    }
    if (output.WantsJson()) {
        output.PrintJson({{"bios_version", *narrow}});
    } else {
        output.PrintLine("BIOS version: " + *narrow);
    }
    return EXIT_SUCCEEDED;
}

}  // namespace

void SetUpBios(CLI::App& bios, CommandContext context) { WhenChosen(bios, context, ShowBiosVersion); }

}  // namespace vrxctl
