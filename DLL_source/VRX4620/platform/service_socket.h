// The board service's socket as the Linux library sees it: a second way to
// reach the board, through the service that owns its serial port.
#pragma once

namespace vrx::platform {

// Where the service listens unless told otherwise.
inline constexpr const char* DEFAULT_SERVICE_SOCKET = "/run/vrx4620/board.sock";

// The board's serial device: VRX4620_PORT when set, else the fifth serial
// port. The service opens this; the library's TransportPath() also
// considers the socket.
const char* SerialDevicePath();

// True when `path` names a Unix socket.
bool IsSocket(const char* path);

}  // namespace vrx::platform
