// What the service tells systemd (Type=notify): READY=1 once the board
// answers, WATCHDOG=1 while the loop runs and the board keeps answering, and
// a STATUS= line. Without systemd every call does nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vrxd {

class SystemdNotifier {
public:
    SystemdNotifier();

    void Ready();
    // Sent only when it differs from the last one.
    void Status(const std::string& text);
    void Watchdog();
    void Stopping();
    // WatchdogSec= of the unit, when it asks for pings.
    std::optional<std::chrono::microseconds> WatchdogInterval() const { return m_watchdog; }

private:
    bool m_ready = false;
    std::string m_status;
    std::optional<std::chrono::microseconds> m_watchdog;
};

}  // namespace vrxd
