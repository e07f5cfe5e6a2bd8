#include "systemd_notifier.h"

#include <cstdint>

#include <systemd/sd-daemon.h>

namespace vrxd {

SystemdNotifier::SystemdNotifier() {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) m_watchdog = std::chrono::microseconds(usec);
}

void SystemdNotifier::Ready() {
    if (m_ready) return;
    m_ready = true;
    sd_notify(0, "READY=1");
}

void SystemdNotifier::Status(const std::string& text) {
    if (text == m_status) return;
    m_status = text;
    sd_notifyf(0, "STATUS=%s", text.c_str());
}

void SystemdNotifier::Watchdog() { sd_notify(0, "WATCHDOG=1"); }

void SystemdNotifier::Stopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace vrxd
