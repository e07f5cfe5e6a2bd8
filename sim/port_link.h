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

    // Points `link` at `target`. An old symbolic link there is replaced;
    // anything else there is left alone and the link is refused.
    bool Create(const std::string& link, const std::string& target, std::string& error);
    // Removes the link if it still points at the target.
    void Remove();

private:
    std::string m_link;
    std::string m_target;
};

}  // namespace vrxsim
