// Where the board service's sockets lie: its control socket is always beside
// its board socket, so that whoever knows the one finds the other.
#pragma once

#include <string>

namespace vrxctl {

// "/run/vrx4620/control.sock" for "/run/vrx4620/board.sock"; "./control.sock"
// for a board socket named without a folder.
std::string ControlSocketFor(const std::string& board_socket);

}  // namespace vrxctl
