#include "library_environment.h"

#include <cstdlib>

namespace vrxctl {
namespace {

constexpr const char* PORT_VARIABLE = "VRX4620_PORT";
constexpr const char* TRACE_VARIABLE = "VRX4620_TRACE";
constexpr const char* DEFAULT_PORT = "/dev/ttyS4";
constexpr const char* NO_TRACE = "/dev/null";

std::chrono::milliseconds port_wait{0};

}  // namespace

void ConfigureLibraryEnvironment(const GlobalOptions& options) {
    if (!options.port.empty()) {
        setenv(PORT_VARIABLE, options.port.c_str(), 1);
    }
    setenv(TRACE_VARIABLE, options.trace.empty() ? NO_TRACE : options.trace.c_str(), 1);
    port_wait = std::chrono::milliseconds(static_cast<long long>(options.wait_seconds * 1000));
}

std::chrono::milliseconds PortWait() { return port_wait; }

std::string LibraryPort() {
    const char* port = std::getenv(PORT_VARIABLE);
    return port != nullptr && *port != '\0' ? port : DEFAULT_PORT;
}

}  // namespace vrxctl
