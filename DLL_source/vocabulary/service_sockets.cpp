#include "service_sockets.h"

namespace vrxctl {

std::string ControlSocketFor(const std::string& board_socket) {
    const auto slash = board_socket.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : board_socket.substr(0, slash);
    return directory + "/control.sock";
}

}  // namespace vrxctl
