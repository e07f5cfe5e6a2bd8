#include "profile_keeper.h"

#include <VRX4620.h>

namespace vrxd {
namespace {

using namespace std::chrono_literals;
using vrxctl::Outcome;
using vrxctl::SettingOutcome;

// How often the keeper looks whether the board answers again; it asks the
// service's own state, not the board.
constexpr auto BOARD_WATCH = 1s;
// The tool gives up on the control socket after 3 s.
constexpr auto LONGEST_HOLD_WAIT = 2500ms;

std::string Change(const SettingOutcome& outcome) {
    return outcome.setting->Describe(outcome.before) + " -> " + outcome.setting->Describe(outcome.wanted);
}

}  // namespace

// Turns each setting's outcome into the log's line and the record's event.
class ProfileKeeper::Reporter : public vrxctl::ApplyReporter {
public:
    Reporter(ProfileKeeper& keeper) : m_keeper(keeper) {}

    void Report(const SettingOutcome& outcome) override {
        if (outcome.before.empty()) {  // the clock, set for a wake-up time: no setting of the file
            if (outcome.outcome == Outcome::Changed) {
                m_keeper.m_log.Write("profile: the board's clock set to this computer's local time, " +
                                     outcome.setting->Describe(outcome.after) + ", before its wake-up time");
            }
            return;
        }
        switch (outcome.outcome) {
            case Outcome::Unchanged: return;
            case Outcome::Changed: Drift(outcome, true, "corrected"); return;
            case Outcome::Failed:
                Drift(outcome, false,
                      "not corrected: " + (outcome.result != DEV_OK ? outcome.failure + " (" + ResultText(outcome.result) + ")"
                                                                    : outcome.failure));
                return;
            case Outcome::NotWritten: Drift(outcome, false, "not corrected after an earlier failure"); return;
            case Outcome::WouldChange:
                // Held: each drift once, until it changes or the hold ends.
                if (m_keeper.m_held_drift.insert(std::string(outcome.setting->name) + ": " + Change(outcome)).second) {
                    Drift(outcome, false, "held, not corrected");
                }
                return;
        }
    }

private:
    void Drift(const SettingOutcome& outcome, bool corrected, const std::string& how) {
        const std::string name(outcome.setting->name);
        const std::string text = "profile: " + name + " " + Change(outcome) + ", " + how;
        m_keeper.m_log.Write(text);
        ProfileDrift drift{name, outcome.setting->Describe(outcome.before), outcome.setting->Describe(outcome.wanted),
                           corrected};
        m_keeper.m_record.Add(RecordKind::ProfileDrift, text, {"profile_drift", 0, "", "", std::move(drift)});
    }

    ProfileKeeper& m_keeper;
};

ProfileKeeper::ProfileKeeper(vrxctl::SettingsFile profile, Seconds check_interval, const ServiceState& state,
                             EventRecord& record, PolicyLog log)
    : m_profile(std::move(profile)),
      m_check_interval(check_interval),
      m_state(state),
      m_record(record),
      m_log(std::move(log)) {}

ProfileKeeper::~ProfileKeeper() { Stop(); }

bool ProfileKeeper::Start(std::string& error) {
    m_log.Write("profile: " + m_profile.name + " (" + std::to_string(m_profile.settings.size()) +
                " settings) is kept applied, checked every " + SecondsText(m_check_interval));
    return m_thread.Start([this] { Loop(); }, error);
}

void ProfileKeeper::Stop() { m_thread.Stop(); }

void ProfileKeeper::Hold() {
    std::unique_lock lock(m_mutex);
    if (!m_held) m_log.Write("profile: held; nothing is corrected until release or the service's restart");
    m_held = true;
    // A correction under way finishes; none starts after this returns.
    m_check_ended.wait_for(lock, LONGEST_HOLD_WAIT, [this] { return !m_checking; });
}

void ProfileKeeper::Release() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_held) return;
        m_held = false;
        m_check_now = true;
        m_log.Write("profile: released; checked now");
    }
    m_thread.Wake();
}

ProfileStatus ProfileKeeper::Status() const {
    std::lock_guard lock(m_mutex);
    return {m_profile.name, m_held, m_check_interval, m_last_check, m_board_matched};
}

void ProfileKeeper::Loop() {
    while (!m_thread.Stopping()) m_thread.SleepUntil(CheckWhenDue());
}

// Checks if due; when to look again. Right after a check that is at once,
// as the board may have gone silent or a release come meanwhile.
std::chrono::steady_clock::time_point ProfileKeeper::CheckWhenDue() {
    std::unique_lock lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!CheckDue(now)) return std::min(m_next_check, now + BOARD_WATCH);
    m_checking = true;
    lock.unlock();
    Check();
    lock.lock();
    m_checking = false;
    m_next_check = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_check_interval);
    m_check_ended.notify_all();
    return now;
}

// Called with the lock held. A board that was silent since the last check
// (or never answered yet) and answers now may have lost its settings.
bool ProfileKeeper::CheckDue(std::chrono::steady_clock::time_point now) {
    const bool answering = m_state.BoardAnswering();
    if (!answering) m_seen_silent = true;
    const bool due = m_check_now || now >= m_next_check || (answering && m_seen_silent);
    if (due) {
        m_check_now = false;
        m_seen_silent = !answering;
    }
    return due;
}

void ProfileKeeper::Check() {
    bool held;
    {
        std::lock_guard lock(m_mutex);
        held = m_held;
        if (!held) m_held_drift.clear();
    }
    Reporter reporter(*this);
    const vrxctl::ApplySummary summary =
        vrxctl::ApplySettings(m_profile, held ? vrxctl::ApplyMode::DryRun : vrxctl::ApplyMode::Write, reporter);
    if (summary.read_failure) {
        ReportReadFailure(*summary.read_failure);
        return;
    }
    m_last_read_failure.clear();
    bool matched = true;
    for (const SettingOutcome& outcome : summary.outcomes) matched = matched && outcome.outcome == Outcome::Unchanged;
    std::lock_guard lock(m_mutex);
    m_last_check = std::chrono::system_clock::now();
    m_board_matched = matched;
    m_seen_silent = false;  // it answered every read
}

void ProfileKeeper::ReportReadFailure(const vrxctl::ReadFailure& failure) {
    const std::string text = "profile: cannot read " + std::string(failure.setting->name) + " from the board (" +
                             ResultText(failure.result) + "); checked again once it answers";
    if (text == m_last_read_failure) return;
    m_last_read_failure = text;
    m_log.Write(text);
}

std::optional<vrxctl::SettingsFile> ReadProfile(const std::string& path, std::string& error) {
    vrxctl::SettingsFile file = vrxctl::ReadSettingsFile(path);
    if (file.Valid()) return file;
    error = file.ProblemText(file.problems.front());
    return std::nullopt;
}

}  // namespace vrxd
