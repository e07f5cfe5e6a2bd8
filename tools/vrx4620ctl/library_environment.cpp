#include "library_environment.h"

#include <cstdlib>

#include "platform/transport.h"

namespace vrxctl {
namespace {

constexpr const char* PORT_VARIABLE = "VRX4620_PORT";
constexpr const char* TRACE_VARIABLE = "VRX4620_TRACE";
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

std::string LibraryPort() { return vrx::platform::TransportPath(); }

ScopedLibraryPort::ScopedLibraryPort(const std::string& port) {
    if (const char* before = std::getenv(PORT_VARIABLE)) m_before = before;
    setenv(PORT_VARIABLE, port.c_str(), 1);
}

ScopedLibraryPort::~ScopedLibraryPort() {
    if (m_before) {
        setenv(PORT_VARIABLE, m_before->c_str(), 1);
    } else {
        unsetenv(PORT_VARIABLE);
    }
}

std::string ServiceSocket() {
    const std::string port = LibraryPort();
    return IsSocket(port.c_str()) ? port : DEFAULT_SERVICE_SOCKET;
}

}  // namespace vrxctl
