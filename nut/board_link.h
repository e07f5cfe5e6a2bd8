// The board through the library (VRX4620_PORT is the driver's port): the
// settings the driver shows, read with the tool's settings table, and the
// system alarms, which arrive as the library's callback.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wake_event.h"
#include "settings_table.h"

namespace vrxnut {

// The values of the settings of one reading, by the tool's setting names.
struct BoardReading {
    bool answering = false;
    std::map<std::string, vrxctl::Values, std::less<>> values;

    const vrxctl::Values* Of(std::string_view setting) const;
};

// An alarm as it came, for the last minute's list.
struct AlarmSeen {
    std::chrono::steady_clock::time_point when;
    unsigned int code = 0;
};

class BoardLink {
public:
    // Sets VRX4620_PORT and registers the alarm callback; `wake` (when given)
    // is signalled at each alarm, and outlives the link.
    BoardLink(const std::string& port, const vrx::runtime::WakeEvent* wake);
    ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // Reads `settings` in order; stops at the first that fails (a board that
    // does not answer costs one time-out, not one for each).
    BoardReading Read(std::span<const std::string_view> settings);
    // Reads the setting, changes one field and writes it back; the library's result code.
    int ChangeField(std::string_view setting, std::size_t field, int value);
    // The alarms of the last `span`, oldest first.
    std::vector<AlarmSeen> RecentAlarms(std::chrono::steady_clock::duration span);

private:
    bool EnsureConnected();

    bool m_connected = false;
};

}  // namespace vrxnut
