// Why the board's serial port could not be opened, found by trying it the
// way the library does: the library itself only says "not connected".
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "command_output.h"

namespace vrxctl {

struct PortDiagnosis {
    Failure failure;
    std::string message;  // what happened and what to do
    Json details;         // members for the JSON error object
};

PortDiagnosis DiagnosePort(const std::string& path);

// The name of a group, or its number when it has none.
std::string GroupName(gid_t group);

inline constexpr std::string_view SERVICE_NAME = "vrx4620d";

struct PortHolder {
    std::string pid;   // empty when none can be seen
    std::string name;  // its command name
    std::string Text() const { return pid + " (" + name + ")"; }
};

// The first other process that has `path` open.
PortHolder FindPortHolder(const std::string& path);

}  // namespace vrxctl
