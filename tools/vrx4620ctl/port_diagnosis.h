// Why the board's serial port could not be opened, found by trying it the
// way the library does: the library itself only says "not connected".
#pragma once

#include <sys/types.h>

#include <string>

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

// "1234 (vrx4620-sim)" for the first other process that has `path` open, or
// empty when none can be seen.
std::string PortHolder(const std::string& path);

}  // namespace vrxctl
