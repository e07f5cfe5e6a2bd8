// A symbolic link to the board's serial device at a fixed path, so a user
// can name the port before the simulator has chosen its pseudo-terminal.
#pragma once

#include <string>

namespace vrxsim {

class PortLink {
public:
    PortLink() = default;
    ~PortLink() { Remove(); }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Points `link` at `target`. While a running simulator holds `link` it is
    // refused: each holds the lock file `link`.lock, whose lock dies with its
    // process, so a link left by a killed simulator is taken over. An old
    // symbolic link there is replaced; anything else there is left alone and
    // the link is refused.
    bool Create(const std::string& link, const std::string& target, std::string& error);
    // Removes the link if it still points at the target, and the lock file.
    void Remove();

private:
    std::string m_link;
    std::string m_target;
    std::string m_lock_path;
    int m_lock_fd = -1;
};

}  // namespace vrxsim
