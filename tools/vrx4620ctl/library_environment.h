// The environment the library reads at Connect and when it opens its trace.
#pragma once

#include <chrono>
#include <string>

#include "global_options.h"

namespace vrxctl {

// Sets VRX4620_PORT from --port, and VRX4620_TRACE from --trace (or to
// /dev/null, so that the library does not write its trace to the terminal).
void ConfigureLibraryEnvironment(const GlobalOptions& options);
// The serial port Connect opens.
std::string LibraryPort();
// How long to wait for a port that another program holds (--wait).
std::chrono::milliseconds PortWait();

}  // namespace vrxctl
