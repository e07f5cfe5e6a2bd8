// Which transport a path means on Linux: a Unix socket is the board
// service's, anything else the serial line.
#include "serial_line.h"
#include "service_connection.h"
#include "service_socket.h"

#include <cstdlib>

#include <sys/stat.h>

namespace vrx::platform {

bool IsSocket(const char* path) {
    struct stat status{};
    return ::stat(path, &status) == 0 && S_ISSOCK(status.st_mode);
}

const char* TransportPath() {
    const char* path = std::getenv("VRX4620_PORT");
    if (path && *path) return path;
    return IsSocket(DEFAULT_SERVICE_SOCKET) ? DEFAULT_SERVICE_SOCKET : SerialDevicePath();
}

Transport& ChooseTransport(const char* path) {
    static SerialLine serial_line;
    static ServiceConnection service_connection;
    if (IsSocket(path)) return service_connection;
    return serial_line;
}

}  // namespace vrx::platform
