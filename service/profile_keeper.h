// The vehicle's settings kept applied: the configuration's `profile`, a file
// as vrx4620ctl config export writes it, is applied at the start, whenever the
// board answers again after a silence, and at every check. Each setting the
// board holds otherwise is set back, logged and recorded as a profile_drift
// event (and so reaches the fleet). A technician's hold pauses the
// corrections until release or the service's restart; drift found meanwhile
// is reported once, as not corrected.
//
// It uses the board through the library, which the policy has connected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "board_config.h"
#include "component_thread.h"
#include "event_record.h"
#include "policy_log.h"
#include "service_config.h"
#include "service_state.h"

namespace vrxd {

struct ProfileStatus {
    std::string file;
    bool held = false;
    Seconds check_interval{};
    std::optional<std::chrono::system_clock::time_point> last_check;  // the last that read the board
    bool board_matched = false;  // at that check, before any correction
};

class ProfileKeeper {
public:
    ProfileKeeper(vrxctl::SettingsFile profile, Seconds check_interval, const ServiceState& state, EventRecord& record,
                  PolicyLog log);
    ~ProfileKeeper();
    ProfileKeeper(const ProfileKeeper&) = delete;
    ProfileKeeper& operator=(const ProfileKeeper&) = delete;

    // Checks at once, then on its own thread; false, with why in `error`,
    // when the thread cannot start.
    bool Start(std::string& error);
    void Stop();

    // Returns once no correction is under way; none follows until Release.
    void Hold();
    // Corrections resume, with a check at once.
    void Release();
    ProfileStatus Status() const;

private:
    class Reporter;

    void Loop();
    std::chrono::steady_clock::time_point CheckWhenDue();
    bool CheckDue(std::chrono::steady_clock::time_point now);
    void Check();
    void ReportReadFailure(const vrxctl::ReadFailure& failure);

    const vrxctl::SettingsFile m_profile;
    const Seconds m_check_interval;
    const ServiceState& m_state;
    EventRecord& m_record;
    const PolicyLog m_log;

    mutable std::mutex m_mutex;
    std::condition_variable m_check_ended;  // what a hold waits for
    bool m_held = false;
    bool m_check_now = true;
    bool m_checking = false;
    std::optional<std::chrono::system_clock::time_point> m_last_check;
    bool m_board_matched = false;

    // Only the keeper's thread touches these.
    std::chrono::steady_clock::time_point m_next_check{};
    bool m_seen_silent = false;       // the board, since the last check
    std::string m_last_read_failure;  // logged once until it changes
    std::set<std::string> m_held_drift;  // reported while held, once each

    vrx::runtime::ComponentThread m_thread;
};

// The profile the configuration names, checked whole: the keeper's file, or
// empty with "FILE:LINE: reason" in `error`.
std::optional<vrxctl::SettingsFile> ReadProfile(const std::string& path, std::string& error);

}  // namespace vrxd
