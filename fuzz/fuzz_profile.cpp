// Arbitrary bytes as the vehicle's settings file that the service keeps
// applied, read as the service reads it at its start (from a memory file
// named by its /proc path). A file is either taken, each setting once, in the
// table's order, with values that the file format writes back as the same
// values, or refused with "FILE:LINE: reason".
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "profile_keeper.h"
#include "require.h"
#include "settings_file.h"

namespace {

int profile_file = -1;
std::string profile_path;

void ReplaceProfile(const std::uint8_t* data, std::size_t size) {
    Require(ftruncate(profile_file, 0) == 0, "truncate the profile");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(profile_file, data + written, size - written, static_cast<off_t>(written));
        Require(n > 0, "write the profile");
        written += static_cast<std::size_t>(n);
    }
}

std::size_t TableIndex(const vrxctl::Setting* setting) {
    return static_cast<std::size_t>(setting - vrxctl::Settings().data());
}

bool KeepsAField(const vrxctl::FileSetting& entry) {
    return std::ranges::find(entry.values, vrxctl::KEEP_CURRENT) != entry.values.end();
}

// What export writes for the settings the file sets whole must read back as
// the same settings and values.
void CheckWrittenBack(const vrxctl::SettingsFile& file) {
    std::vector<vrxctl::BoardValue> whole;
    for (const vrxctl::FileSetting& entry : file.settings) {
        if (!KeepsAField(entry)) whole.push_back({entry.setting, entry.values});
    }
    const vrxctl::SettingsFile again =
        vrxctl::ParseSettingsFile(vrxctl::FormatSettingsFile({"written back"}, whole), "again.toml");
    Require(again.Valid() && again.settings.size() == whole.size(), "a taken file's settings are written back");
    for (std::size_t i = 0; i < whole.size(); ++i) {
        Require(again.settings[i].setting == whole[i].setting && again.settings[i].values == whole[i].values,
                "a setting written back reads as the same values");
    }
}

void CheckTaken(const vrxctl::SettingsFile& file) {
    Require(file.name == profile_path, "the profile keeps its file's name");
    std::size_t previous = 0;
    for (std::size_t i = 0; i < file.settings.size(); ++i) {
        const vrxctl::FileSetting& entry = file.settings[i];
        Require(entry.setting && vrxctl::IsFileSetting(*entry.setting), "only settings a file may hold");
        Require(entry.values.size() == entry.setting->fields.size(), "a value for each field");
        Require(entry.line > 0, "each setting from a line of the file");
        const std::size_t index = TableIndex(entry.setting);
        Require(i == 0 || index > previous, "each setting once, in the table's order");
        previous = index;
        // The keeper's log and events describe what the file asks for.
        if (!KeepsAField(entry)) Require(!entry.setting->Describe(entry.values).empty(), "a setting describes itself");
    }
    CheckWrittenBack(file);
}

void CheckRefusal(const std::string& error) {
    Require(error.starts_with(profile_path + ":") && error.size() > profile_path.size() + 2,
            "a refusal names the file and a reason");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    profile_file = memfd_create("vrx4620-profile", MFD_CLOEXEC);
    Require(profile_file >= 0, "memfd_create");
    profile_path = "/proc/self/fd/" + std::to_string(profile_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReplaceProfile(data, size);
    std::string error;
    const std::optional<vrxctl::SettingsFile> profile = vrxd::ReadProfile(profile_path, error);
    Require(profile.has_value() == error.empty(), "a profile is taken or refused with a reason");
    if (profile) CheckTaken(*profile);
    else CheckRefusal(error);
    return 0;
}
