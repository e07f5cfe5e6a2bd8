// A socket the service listens on, the board socket and the control socket
// alike: a Unix stream socket for the group vrx4620 only (mode 0660), or for
// the service's own group where that group does not exist.
#pragma once

#include <string>

#include <sys/types.h>

namespace vrxd {

inline constexpr const char* SOCKET_GROUP = "vrx4620";

class ListeningSocket {
public:
    ListeningSocket() = default;
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    // Refuses a path where another service listens or where something other
    // than a socket lies; takes over a socket left by a service that died.
    // False, having logged why, on failure.
    bool Listen(const std::string& path);
    int Fd() const { return m_fd; }
    // Stops listening and removes the socket, if it is still ours.
    void Close();

private:
    void HandToGroup();

    std::string m_path;
    int m_fd = -1;
    ino_t m_inode = 0;  // so that only our own socket is removed at the end
};

}  // namespace vrxd
