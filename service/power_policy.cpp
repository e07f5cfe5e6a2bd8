#include "power_policy.h"

#include <algorithm>
#include <utility>
#include <cstdio>

#include <signal.h>
#include <unistd.h>

#include "board_names.h"
#include "local_clock.h"
#include "settings_table.h"

namespace vrxd {
namespace {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// The policy whose callbacks the library calls; the library's callbacks take no context.
std::mutex g_started_mutex;
PowerPolicy* g_started = nullptr;

// "poweroff at 16:13:28 for the alarm Lower voltage"
std::string PlanText(std::string_view action, WallClock::time_point deadline, const std::string& reason) {
    return std::string(action) + " at " + vrxctl::TimeOfDayText(vrxctl::LocalTimeOfDay(deadline)) + " for " + reason;
}

// "2026-12-19T16:13:28+01:00": a record entry's time to the second.
std::string SecondsStamp(WallClock::time_point when) {
    std::string stamp = vrxctl::LocalTimestamp(when);
    if (stamp.size() > 19 && stamp[19] == '.') stamp.erase(19, 4);
    return stamp;
}

constexpr const char* IGNITION = "ignition";
constexpr const char* SUPPLY_FLOOR = "supply floor";
// Back this far above the floor, the supply has recovered: a cranking
// engine's dip, not a flat battery.
constexpr int FLOOR_RECOVERY_MV = 300;

Clock::time_point DueAt(WallClock::time_point deadline) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(deadline - WallClock::now());
}

std::string ReadingsText(const std::vector<int>& readings) {
    std::string text;
    for (int millivolts : readings) {
        if (!text.empty()) text += ", ";
        text += vrxctl::MillivoltText(millivolts);
    }
    return text;
}

std::string AlarmCodeText(unsigned int code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// The indices (in bit order) of the known alarm bits set in `code`.
std::vector<std::size_t> AlarmBits(unsigned int code) {
    static_assert(vrxctl::ALARM_BIT_NAMES.size() == ALARM_COUNT);
    std::vector<std::size_t> bits;
    for (std::size_t bit = 0; bit < ALARM_COUNT; ++bit) {
        if ((code & vrxctl::ALARM_BIT_NAMES[bit].bit) != 0) bits.push_back(bit);
    }
    return bits;
}

std::string_view AlarmName(std::size_t bit) { return vrxctl::ALARM_BIT_NAMES[bit].name; }
std::string_view AlarmKey(std::size_t bit) { return ALARM_KEYS[bit]; }

std::string Joined(const std::vector<std::size_t>& bits, std::string_view (*name)(std::size_t),
                   std::string_view separator) {
    std::string text;
    for (std::size_t bit : bits) {
        if (!text.empty()) text += separator;
        text += name(bit);
    }
    return text;
}

}  // namespace

PowerPolicy::PowerPolicy(ServiceConfig config, PolicyLog log, PolicyTiming timing)
    : m_config(std::move(config)), m_log(std::move(log)), m_timing(timing), m_reader(timing.ignition_poll) {
    m_reader.AddListener([this](const BoardReading& reading, bool) {
        Post({EventKind::Reading, 0, SampleOf(reading)});
    });
}

PowerPolicy::~PowerPolicy() { Stop(); }

bool PowerPolicy::Start(std::string& error) {
    {
        std::lock_guard lock(g_started_mutex);
        if (g_started) {
            error = "a power policy already runs in this process";
            return false;
        }
        g_started = this;
    }
    if (const int connected = Connect(); connected != DEV_OK) {
        error = "cannot reach the board: " + ResultText(connected);
        std::lock_guard lock(g_started_mutex);
        g_started = nullptr;
        return false;
    }
    OpenStore();
    RecordStart();
    if (std::string why; !StartThreads(why)) {
        error = "cannot start its threads: " + why;
        Stop();
        return false;
    }
    m_log.Write("policy: started (sleep_key = " + std::string(ActionName(m_config.sleep_key)) +
                ", ignition_off = " + std::string(ActionName(m_config.ignition_off)) +
                " after " + SecondsText(m_config.ignition_off_delay) + ")");
    return true;
}

void PowerPolicy::OpenStore() {
    std::string error;
    m_store = PolicyStore::Open(m_config.state_dir, error);
    if (!m_store) {
        m_log.Write("policy: cannot keep its decisions across a restart: " + error);
        return;
    }
    m_record.Keep(*m_store, m_log);
}

// Why the service starts: after its clean stop, or after an end that left no
// mark (a crash, SIGKILL, a power cut), with the last entry before it.
void PowerPolicy::RecordStart() {
    if (!m_store) {
        m_record.Add(RecordKind::Service, "service start", {"service_start"});
        return;
    }
    const std::vector<RecordEntry> last = m_record.History(1);
    const bool clean = m_store->CleanStop();
    if (std::string error; !m_store->SetCleanStop(false, error)) m_log.Write("policy: cannot clear the clean-stop mark: " + error);
    std::string text = "service start";
    std::string reason;
    if (clean) {
        text += " after a clean stop";
        reason = "a clean stop";
    } else if (!last.empty()) {
        text += " after an unclean end; the last entry was at " + SecondsStamp(last.back().when);
        reason = "an unclean end";
    }
    m_log.Write("policy: " + text);
    m_record.Add(RecordKind::Service, text, {"service_start", 0, "", reason});
}

void PowerPolicy::RecordStop() {
    m_record.Add(RecordKind::Service, "service stop", {"service_stop"});
    if (std::string error; m_store && !m_store->SetCleanStop(true, error)) {
        m_log.Write("policy: cannot mark its clean stop: " + error);
    }
}

bool PowerPolicy::StartThreads(std::string& error) {
    m_hooks = std::make_unique<HookRunner>(
        m_config.hook_dir, std::chrono::duration_cast<std::chrono::milliseconds>(m_config.hook_timeout), m_log);
    m_logind = std::make_unique<LogindClient>(
        m_log, [this](LogindClient::Transition transition, bool starting) { OnTransition(transition, starting); });
    if (!m_logind->Start(error)) return false;
    RegisterKeyCallBackFunction(KeyCallback);
    RegisterSystemAlarmCallBackFunction(AlarmCallback);
    return m_thread.Start([this] { Loop(); }, error) && m_reader.Start(error);
}

void PowerPolicy::Stop() {
    {
        std::lock_guard lock(g_started_mutex);
        if (g_started != this) return;
        RegisterKeyCallBackFunction(nullptr);
        RegisterSystemAlarmCallBackFunction(nullptr);
        g_started = nullptr;
    }
    m_reader.Stop();
    if (m_thread.Running()) {
        m_thread.Stop();
        RecordStop();
    }
    m_logind.reset();  // its handler reaches the hooks and the board
    m_hooks.reset();
    Disconnect();
}

void VRX4620_CALLBACK PowerPolicy::KeyCallback() { PostToStarted({EventKind::SleepKey}); }

void VRX4620_CALLBACK PowerPolicy::AlarmCallback(unsigned int alarm_code) {
    PostToStarted({EventKind::Alarm, alarm_code});
}

void PowerPolicy::PostToStarted(BoardEvent event) {
    std::lock_guard lock(g_started_mutex);
    if (g_started) g_started->Post(event);
}

void PowerPolicy::Post(BoardEvent event) {
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    m_thread.Wake();
}

void PowerPolicy::Loop() {
    if (!PassesTheFloorCheck()) return;
    ResumeKept();
    {
        std::lock_guard lock(m_mutex);
        KeepOnlyTheNewestReading();
    }
    // An event posted after the events were taken woke the thread, and that
    // wake ends the sleep that follows: it is handled in the next round.
    while (!m_thread.Stopping()) {
        std::deque<BoardEvent> events;
        {
            std::lock_guard lock(m_mutex);
            events.swap(m_events);
        }
        for (const BoardEvent& event : events) Handle(event);
        FireDueActions();
        RunDueStages();
        m_thread.SleepUntil(NextWake().value_or(Clock::time_point::max()));
    }
}

// The readings taken while the floor was checked and the kept actions
// resumed: only the newest still tells how the board is.
void PowerPolicy::KeepOnlyTheNewestReading() {
    const auto newest = std::find_if(m_events.rbegin(), m_events.rend(),
                                     [](const BoardEvent& event) { return event.kind == EventKind::Reading; });
    if (newest == m_events.rend()) return;
    const BoardEvent kept = *newest;
    std::erase_if(m_events, [](const BoardEvent& event) { return event.kind == EventKind::Reading; });
    m_events.push_back(kept);
}

// The next moment the policy acts without an event or a reading; empty: none.
std::optional<Clock::time_point> PowerPolicy::NextWake() const {
    std::optional<Clock::time_point> wake;
    const auto at = [&wake](Clock::time_point when) { wake = wake ? std::min(*wake, when) : when; };
    for (const Pending& pending : m_pending) at(m_wait && pending.source == IGNITION ? m_wait->next_check : pending.due);
    for (const Stage& stage : m_stages) {
        if (stage.kept.state == KeptStage::State::Waiting && m_ignition == false) at(stage.due);
    }
    return wake;
}

void PowerPolicy::Handle(const BoardEvent& event) {
    switch (event.kind) {
    case EventKind::SleepKey: OnSleepKey(); break;
    case EventKind::Alarm: OnAlarm(event.alarm_code); break;
    case EventKind::Awake:
        // A computer woken by its wake-up time may wake with the ignition off:
        // the next reading counts as the first.
        m_ignition.reset();
        PublishStatus();
        break;
    case EventKind::Reading: OnBoardReading(event.sample); break;
    }
}

void PowerPolicy::OnSleepKey() {
    m_log.Write("sleep key: pressed");
    m_record.Add(RecordKind::Event, std::string(vrxctl::SLEEP_KEY_NAME), {"sleep_key", 0, "", ""});
    RunHooks("the sleep key", {{"VRX4620_EVENT", "sleep_key"}});
    const std::string action(ActionName(m_config.sleep_key));
    if (m_config.sleep_key == Action::Ignore) {
        m_log.Write("sleep key: ignored (sleep_key = ignore)");
        return;
    }
    m_log.Write("sleep key: " + action + " now (sleep_key = " + action + ")");
    Execute(m_config.sleep_key, "the sleep key");
}

void PowerPolicy::OnAlarm(unsigned int code) {
    const std::vector<std::size_t> bits = AlarmBits(code);
    if (bits.empty()) {
        m_log.Write("alarm " + AlarmCodeText(code) + ": no known alarm bit, nothing to do");
        return;
    }
    const std::string names = Joined(bits, AlarmName, ", ");
    m_log.Write("alarm " + AlarmCodeText(code) + ": " + names);
    m_record.Add(RecordKind::Event, names, {"alarm", code, "", ""});
    RunHooks("the alarm " + names, {{"VRX4620_EVENT", "alarm"}, {"VRX4620_ALARM", Joined(bits, AlarmKey, ",")}});
    for (std::size_t bit : bits) {
        const std::string name(AlarmName(bit));
        const std::string key(ALARM_KEYS[bit]);
        const AlarmRule& rule = m_config.alarms[bit];
        if (rule.action == Action::Log) {
            m_log.Write("alarm " + name + ": logged only (alarms." + key + " = log)");
            continue;
        }
        Schedule(Due("alarm " + key, rule.action, rule.delay, "the alarm " + name),
                 "alarm " + name + ": " + std::string(ActionName(rule.action)) + " in " + SecondsText(rule.delay) +
                     " (alarms." + key + " = " + std::string(ActionName(rule.action)) + ", " + key +
                     "_delay = " + SecondsText(rule.delay) + ")");
    }
}

PowerPolicy::Sample PowerPolicy::SampleOf(const BoardReading& reading) {
    Sample sample;
    if (const auto& ignition = reading.Of("ignition", &sample.ignition_result)) sample.ignition = (*ignition)[0];
    if (const auto& supply = reading.Of("supply-voltage", &sample.supply_result)) sample.supply_mv = (*supply)[0];
    if (const auto& delay = reading.Of("power-off-delay")) sample.delay_off = DelayOff{(*delay)[0], (*delay)[1] == 1};
    return sample;
}

void PowerPolicy::OnBoardReading(const Sample& sample) {
    m_delay_off_read = sample.delay_off;
    const std::optional<int> supply = TakeSupply(sample);
    if (!sample.ignition) {
        if (!m_ignition_unreadable) m_log.Write("ignition: cannot read it (" + ResultText(sample.ignition_result) + ")");
        m_ignition_unreadable = true;
    } else {
        OnIgnitionReading(*sample.ignition);
    }
    if (supply) OnSupplyReading(*supply);
}

void PowerPolicy::OnIgnitionReading(int ignition) {
    if (m_ignition_unreadable) m_log.Write("ignition: readable again");
    m_ignition_unreadable = false;
    if (++m_polls_since_delay_off_check >= m_timing.polls_per_delay_off_check || !m_delay_off) CheckDelayOff();
    if (ignition != 0 && ignition != 1) {
        m_log.Write("ignition: the MCU reports " + std::to_string(ignition) + ", neither on nor off");
        return;
    }
    const bool on = ignition == 1;
    if (m_ignition == on) return;
    const bool at_start = !m_ignition.has_value();
    m_ignition = on;
    PublishStatus();
    OnIgnitionChange(on, at_start);
}

std::optional<int> PowerPolicy::TakeSupply(const Sample& sample) {
    if (!sample.supply_mv) {
        if (!m_supply_unreadable) m_log.Write("supply: cannot read it (" + ResultText(sample.supply_result) + ")");
        m_supply_unreadable = true;
        m_supply_mv.reset();
        return std::nullopt;
    }
    if (m_supply_unreadable) m_log.Write("supply: readable again");
    m_supply_unreadable = false;
    m_supply_mv = sample.supply_mv;
    return m_supply_mv;
}

// A floor at or under the MCU's own low-battery shutdown would never act:
// the MCU cuts the power first. The board tells which shutdown applies, once
// the service's socket reaches it; a refused floor stops the service.
bool PowerPolicy::PassesTheFloorCheck() {
    const int floor = m_config.supply_floor_mv;
    if (floor <= 0) return true;
    int option = 0, type = 0, supply = 0;
    for (bool told = false;;) {
        int result = GetStartupShutdownOption(&option);
        if (result == DEV_OK) result = GetPowerType(&type);
        if (result == DEV_OK) result = GetSupplyVoltage(&supply);
        if (result == DEV_OK) break;
        if (!told) m_log.Write("supply floor: waits for the board to check supply_floor_mv (" + ResultText(result) + ")");
        told = true;
        // The events that wake the thread meanwhile stay queued for the loop.
        const auto retry = Clock::now() + m_timing.ignition_poll;
        while (Clock::now() < retry) {
            if (!m_thread.SleepUntil(retry)) return false;
        }
    }
    const std::optional<vrxctl::LowBatteryShutdown> shutdown = vrxctl::LowBatteryShutdownFor(option, type, supply);
    std::optional<std::string> problem;
    if (!shutdown) {
        problem = "cannot be checked: the board reports low-battery option " + std::to_string(option) +
                  " and power type " + std::to_string(type) + ", which name no shutdown voltage";
    } else {
        problem = vrxctl::SupplyFloorProblem(floor, *shutdown);
    }
    if (problem) {
        const auto given = m_config.given_at.find("supply_floor_mv");
        const std::string where = given == m_config.given_at.end() ? "" : given->second + ": ";
        m_log.Write("configuration refused: " + where + "\"supply_floor_mv\" " + *problem);
        m_refused = true;
        ::kill(::getpid(), SIGTERM);  // the service's loop ends, and its exit code says so
        return false;
    }
    m_log.Write("supply floor: poweroff after " + SecondsText(m_config.supply_floor_delay) + " below " +
                vrxctl::MillivoltText(floor) + ", above the MCU's low-battery shutdown at " + shutdown->text);
    return true;
}

// Every reading below the floor for supply_floor_delay: a power-off; one back
// above the floor plus FLOOR_RECOVERY_MV cancels it; one in between changes nothing.
void PowerPolicy::OnSupplyReading(int millivolts) {
    const int floor = m_config.supply_floor_mv;
    if (floor <= 0) return;
    const bool pending = IsPending(SUPPLY_FLOOR);
    if (millivolts < floor) {
        m_floor_readings.push_back(millivolts);
        if (pending) return;
        m_floor_readings = {millivolts};
        const std::string delay = SecondsText(m_config.supply_floor_delay);
        Schedule(Due(SUPPLY_FLOOR, Action::PowerOff, m_config.supply_floor_delay,
                     "the supply below " + vrxctl::MillivoltText(floor) + " for " + delay),
                 "supply floor: poweroff in " + delay + " unless the supply comes back above " +
                     vrxctl::MillivoltText(floor + FLOOR_RECOVERY_MV) + " (the supply at " +
                     vrxctl::MillivoltText(millivolts) + ", supply_floor_mv = " + std::to_string(floor) +
                     ", supply_floor_delay = " + delay + ")");
        return;
    }
    if (!pending) return;
    m_floor_readings.push_back(millivolts);
    if (millivolts < floor + FLOOR_RECOVERY_MV) return;
    Cancel(SUPPLY_FLOOR);
    m_log.Write("supply floor: the supply is back at " + vrxctl::MillivoltText(millivolts) +
                "; the pending poweroff is cancelled (the readings: " + ReadingsText(m_floor_readings) + ")");
    m_floor_readings.clear();
}

bool PowerPolicy::IsPending(const std::string& source) const {
    return std::any_of(m_pending.begin(), m_pending.end(), [&](const Pending& pending) { return pending.source == source; });
}

// The floor's power-off goes past every inhibitor, as keep-awake's limit does:
// a flat battery waits for nobody.
std::optional<LogindClient::Inhibitors> PowerPolicy::ForcedByTheFloor() {
    m_log.Write("supply floor: poweroff past any inhibitor; the readings: " + ReadingsText(m_floor_readings));
    m_floor_readings.clear();
    return LogindClient::Inhibitors::Skipped;
}

void PowerPolicy::OnIgnitionChange(bool on, bool at_start) {
    const std::string state = on ? "on" : "off";
    std::optional<Pending> kept = std::exchange(m_kept_ignition, std::nullopt);
    if (at_start && on) {
        m_log.Write("ignition: on");
        RestoreModules();
        if (kept) {
            ForgetPending(kept->source);
            RecordDecision("cancelled", *kept);
            m_log.Write("ignition on: the pending " + std::string(ActionName(kept->action)) +
                        " kept from before the restart is cancelled (the ignition came back meanwhile)");
        }
        return;
    }
    m_log.Write("ignition: " + state + (at_start ? " (first reading)" : ""));
    m_record.Add(RecordKind::Event, "ignition " + state, {"ignition_" + state, 0, "", ""});
    RunHooks("ignition " + state, {{"VRX4620_EVENT", "ignition_" + state}});
    const std::string action(ActionName(m_config.ignition_off));
    if (on) {
        RestoreModules();
        if (Cancel("ignition")) {
            m_log.Write("ignition on: the pending " + action + " is cancelled (the ignition came back within " +
                        "ignition_off_delay = " + SecondsText(m_config.ignition_off_delay) + ")");
        }
        return;
    }
    CheckDelayOff();
    BeginStages();
    if (kept) {
        Resume(std::move(*kept));
        return;
    }
    if (m_config.ignition_off == Action::Ignore) {
        m_log.Write("ignition off: ignored (ignition_off = ignore)");
        return;
    }
    Schedule(Due(IGNITION, m_config.ignition_off, m_config.ignition_off_delay,
                 "the ignition off for " + SecondsText(m_config.ignition_off_delay)),
             "ignition off: " + action + " in " + SecondsText(m_config.ignition_off_delay) +
                 " unless the ignition comes back (ignition_off = " + action + ", ignition_off_delay = " +
                 SecondsText(m_config.ignition_off_delay) + ")");
}

// The MCU cuts the power on its own some time after the ignition goes off;
// the service's shutdown must be over by then.
void PowerPolicy::CheckDelayOff() {
    m_polls_since_delay_off_check = 0;
    if (!m_delay_off_read) return;
    const DelayOff now = *m_delay_off_read;
    if (m_delay_off == now) return;
    m_delay_off = now;
    if (!now.enabled) {
        m_log.Write("MCU delay-off: disabled; the MCU does not cut the power when the ignition goes off");
        return;
    }
    const auto& timer = vrxctl::POWER_OFF_TIMERS[static_cast<std::size_t>(now.option) % vrxctl::POWER_OFF_TIMERS.size()];
    const std::string cut = "the MCU cuts the power " + std::string(timer.name) + " after the ignition goes off";
    if (m_config.ignition_off == Action::Ignore) {
        m_log.Write("MCU delay-off: " + cut + "; the service does nothing then (ignition_off = ignore)");
        return;
    }
    const Seconds needed = m_config.ignition_off_delay + m_timing.shutdown_margin;
    const std::string service = "the service's ignition_off_delay of " + SecondsText(m_config.ignition_off_delay) +
                                " plus " + SecondsText(m_timing.shutdown_margin) + " for the shutdown";
    if (Seconds(timer.seconds) < needed) {
        m_log.Write("MCU delay-off: warning: " + cut + ", before " + service +
                    "; lengthen the MCU's power-off timer or shorten ignition_off_delay");
    } else {
        m_log.Write("MCU delay-off: " + cut + ", after " + service);
    }
}

// Each listed module goes off after its delay while the ignition stays off;
// stages kept from before a restart go on where they were.
void PowerPolicy::BeginStages() {
    if (!m_stages.empty()) {
        std::string names;
        for (const Stage& stage : m_stages) names += (names.empty() ? "" : ", ") + stage.kept.module;
        m_log.Write("resumed: the modules' stages after the ignition off (" + names + ")");
        return;
    }
    if (m_config.ignition_off_modules.empty()) return;
    std::string plan;
    for (const ModuleStage& module : m_config.ignition_off_modules) {
        const auto wait = std::chrono::duration_cast<Clock::duration>(module.delay);
        KeptStage kept{module.module, WallClock::now() + std::chrono::duration_cast<WallClock::duration>(wait),
                       KeptStage::State::Waiting, {}};
        m_stages.push_back({std::move(kept), Clock::now() + wait});
        plan += (plan.empty() ? "" : ", ") + module.module + " in " + SecondsText(module.delay);
    }
    KeepStages();
    m_log.Write("ignition off: modules off while the computer is up: " + plan + " (ignition_off_modules)");
}

void PowerPolicy::RunDueStages() {
    if (m_ignition != false) return;
    for (Stage& stage : m_stages) {
        if (stage.kept.state == KeptStage::State::Waiting && stage.due <= Clock::now()) SwitchOff(stage.kept);
    }
}

// As `vrx4620ctl set NAME off` does; a module found off is left to whoever
// switched it off. Each outcome is on the disk before the log says so.
void PowerPolicy::SwitchOff(KeptStage& stage) {
    const vrxctl::Setting& setting = *vrxctl::FindSetting(stage.module);
    const auto leave = [&](const std::string& why) {
        stage.state = KeptStage::State::LeftOff;
        KeepStages();
        m_log.Write("ignition off: " + stage.module + " " + why);
    };
    const vrxctl::Reading before = vrxctl::ReadSetting(setting);
    if (before.result != DEV_OK) return leave("cannot be read, left as it is: " + ResultText(before.result));
    if (setting.IsOff(before.values)) return leave("is off already; left off");
    const vrxctl::ParseOutcome off = setting.OffValues();
    if (!off.value) return leave("cannot be switched off: " + off.error);
    if (const int result = vrxctl::WriteSetting(setting, *off.value); result != DEV_OK) {
        return leave("cannot be switched off: " + ResultText(result));
    }
    stage.state = KeptStage::State::SwitchedOff;
    stage.saved = before.values;
    KeepStages();
    m_log.Write("ignition off: " + stage.module + " switched off (ignition_off_modules)");
    m_record.Add(RecordKind::Module, stage.module + " off: the ignition off", {"module_off", 0, "", "the ignition off"});
}

// The modules the service switched off, and only those, as they were before.
void PowerPolicy::RestoreModules() {
    if (m_stages.empty()) return;
    for (const Stage& stage : m_stages) {
        if (stage.kept.state != KeptStage::State::SwitchedOff) continue;
        const vrxctl::Setting& setting = *vrxctl::FindSetting(stage.kept.module);
        const int result = vrxctl::WriteSetting(setting, stage.kept.saved);
        if (result != DEV_OK) {
            m_log.Write("ignition on: " + stage.kept.module + " cannot be switched on again: " + ResultText(result));
            continue;
        }
        m_log.Write("ignition on: " + stage.kept.module + " switched on again (the service had switched it off)");
        m_record.Add(RecordKind::Module, stage.kept.module + " on: the ignition on", {"module_on", 0, "", "the ignition on"});
    }
    m_stages.clear();
    KeepStages();
}

void PowerPolicy::KeepStages() {
    std::vector<KeptStage> kept;
    for (const Stage& stage : m_stages) kept.push_back(stage.kept);
    if (std::string error; m_store && !m_store->KeepStages(kept, error)) {
        m_log.Write("policy: cannot keep the modules' stages across a restart: " + error);
    }
}

PowerPolicy::Pending PowerPolicy::Due(std::string source, Action action, Seconds delay, std::string reason) const {
    const auto wait = std::chrono::duration_cast<Clock::duration>(delay);
    return {std::move(source), action, WallClock::now() + std::chrono::duration_cast<WallClock::duration>(wait),
            Clock::now() + wait, std::move(reason)};
}

// The pending actions kept before the restart, with their original deadlines;
// one whose deadline passed meanwhile is due at once.
void PowerPolicy::ResumeKept() {
    if (!m_store) return;
    for (const KeptAction& kept : m_store->Kept()) {
        const std::optional<Action> action = ActionNamed(kept.action);
        if (!action) {
            m_log.Write("policy: forgets the kept action \"" + kept.action + "\" of " + kept.source + ": unknown");
            ForgetPending(kept.source);
            continue;
        }
        Pending pending{kept.source, *action, kept.deadline, DueAt(kept.deadline), kept.reason};
        if (pending.source == IGNITION) {
            m_kept_ignition = std::move(pending);
        } else {
            Resume(std::move(pending));
        }
    }
    for (KeptStage& kept : m_store->KeptStages()) {
        const Clock::time_point due = DueAt(kept.deadline);
        m_stages.push_back({std::move(kept), due});
    }
}

void PowerPolicy::Resume(Pending pending) {
    m_log.Write("resumed: " + PlanText(ActionName(pending.action), pending.deadline, pending.reason));
    RecordDecision("resumed", pending);
    m_pending.push_back(std::move(pending));
    PublishStatus();
}

void PowerPolicy::KeepPending(const Pending& pending) {
    const KeptAction kept{pending.source, std::string(ActionName(pending.action)), pending.reason, pending.deadline};
    if (std::string error; m_store && !m_store->Keep(kept, error)) {
        m_log.Write("policy: cannot keep the pending " + kept.action + " across a restart: " + error);
    }
}

void PowerPolicy::ForgetPending(const std::string& source) {
    if (std::string error; m_store && !m_store->Forget(source, error)) {
        m_log.Write("policy: cannot forget the kept action of " + source + ": " + error);
    }
}

void PowerPolicy::Schedule(Pending pending, const std::string& decision) {
    const bool already = std::any_of(m_pending.begin(), m_pending.end(),
                                     [&](const Pending& other) { return other.source == pending.source; });
    if (already) {
        m_log.Write(decision.substr(0, decision.find(':')) + ": an action is already pending for it");
        return;
    }
    // On the disk before the log says so: a restart finds what was decided.
    KeepPending(pending);
    m_log.Write(decision);
    // The status first: whoever hears of the decision finds it pending.
    m_pending.push_back(pending);
    PublishStatus();
    RecordDecision("scheduled", pending);
}

bool PowerPolicy::Cancel(const std::string& source) {
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [&](const Pending& pending) { return pending.source == source; });
    if (found == m_pending.end()) return false;
    const Pending cancelled = *found;
    m_pending.erase(found);
    ForgetPending(source);
    if (source == IGNITION) EndKeepAwake();
    PublishStatus();
    RecordDecision("cancelled", cancelled);
    return true;
}

void PowerPolicy::RecordDecision(std::string_view name, const Pending& pending) {
    const std::string action(ActionName(pending.action));
    RecordDetail detail{std::string(name), 0, action, pending.reason};
    detail.deadline = pending.deadline;
    m_record.Add(RecordKind::Decision, std::string(name) + ": " + PlanText(action, pending.deadline, pending.reason),
                 std::move(detail));
}

void PowerPolicy::PublishStatus() {
    PolicyStatus status;
    status.ignition = m_ignition;
    for (const Pending& pending : m_pending) {
        status.pending.push_back({pending.source, std::string(ActionName(pending.action)), pending.reason,
                                  pending.deadline});
    }
    std::lock_guard lock(m_status_mutex);
    status.keep_awake = std::move(m_status.keep_awake);
    m_status = std::move(status);
}

PolicyStatus PowerPolicy::Status() const {
    std::lock_guard lock(m_status_mutex);
    return m_status;
}

void PowerPolicy::FireDueActions() {
    for (;;) {
        const auto now = Clock::now();
        const auto due = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
            return p.due <= now && !(m_wait && p.source == IGNITION && m_wait->next_check > now);
        });
        if (due == m_pending.end()) return;
        const Pending pending = *due;
        const std::optional<LogindClient::Inhibitors> go =
            pending.source == SUPPLY_FLOOR ? ForcedByTheFloor() : KeepAwake(pending);
        if (!go) continue;  // held back, or given up
        std::erase_if(m_pending, [&](const Pending& p) { return p.source == pending.source; });
        ForgetPending(pending.source);
        PublishStatus();
        Execute(pending.action, pending.reason, *go);
    }
}

// Whether the due ignition-off action goes ahead now (and past inhibitors or
// not), or waits for other programs' block inhibitors (empty), asked again
// every second. At its limit a power-off goes past them; a suspend is left to them.
std::optional<LogindClient::Inhibitors> PowerPolicy::KeepAwake(const Pending& pending) {
    using Inhibitors = LogindClient::Inhibitors;
    if (!m_config.keep_awake || pending.source != IGNITION) return Inhibitors::Respected;
    const auto now = Clock::now();
    if (!m_wait) m_wait = Wait{KeepAwakeLimit(pending), now, {}};
    const std::optional<std::vector<KeepAwakeHolder>> holders = m_logind->BlockHolders(pending.action);
    const std::string action(ActionName(pending.action));
    if (!holders || holders->empty()) {
        if (!m_wait->told.empty()) m_log.Write("ignition off: nothing keeps the computer awake any more; " + action + " now");
        EndKeepAwake();
        return Inhibitors::Respected;
    }
    std::string names;
    for (const KeepAwakeHolder& holder : *holders) {
        names += (names.empty() ? "" : ", ") + holder.who + " (pid " + std::to_string(holder.pid) + ")";
    }
    if (now >= m_wait->limit) {
        EndKeepAwake();
        if (pending.action == Action::PowerOff) {
            m_log.Write("ignition off: poweroff at the keep-awake limit, past " + names);
            return Inhibitors::Skipped;
        }
        m_log.Write("ignition off: " + action + " not forced at the keep-awake limit; it is left to " + names);
        Cancel(pending.source);
        return std::nullopt;
    }
    for (const KeepAwakeHolder& holder : *holders) {
        const bool told = std::any_of(m_wait->told.begin(), m_wait->told.end(), [&](const KeepAwakeHolder& other) {
            return other.pid == holder.pid && other.who == holder.who && other.why == holder.why;
        });
        if (told) continue;
        const std::string text = "ignition off: " + action + " waits for " + holder.who + " (pid " +
                                 std::to_string(holder.pid) + "): " + holder.why;
        m_log.Write(text);
        RecordDetail detail{"keep_awake", 0, action, pending.reason};
        detail.holder = holder;
        m_record.Add(RecordKind::Event, text, std::move(detail));
        m_wait->told.push_back(holder);
    }
    m_wait->next_check = std::min(now + std::chrono::seconds(1), m_wait->limit);
    {
        std::lock_guard lock(m_status_mutex);
        m_status.keep_awake = *holders;
    }
    return std::nullopt;
}

// keep_awake_limit after the action's deadline, and never past the moment
// the MCU's delay-off cuts the power, less what the shutdown needs.
Clock::time_point PowerPolicy::KeepAwakeLimit(const Pending& pending) const {
    Clock::time_point limit = pending.due + std::chrono::duration_cast<Clock::duration>(m_config.keep_awake_limit);
    if (m_delay_off && m_delay_off->enabled) {
        const auto& timer =
            vrxctl::POWER_OFF_TIMERS[static_cast<std::size_t>(m_delay_off->option) % vrxctl::POWER_OFF_TIMERS.size()];
        const auto ignition_went_off = pending.due - std::chrono::duration_cast<Clock::duration>(m_config.ignition_off_delay);
        const auto cut = ignition_went_off + std::chrono::seconds(timer.seconds) -
                         std::chrono::duration_cast<Clock::duration>(m_timing.shutdown_margin);
        limit = std::min(limit, cut);
    }
    return limit;
}

void PowerPolicy::EndKeepAwake() {
    m_wait.reset();
    std::lock_guard lock(m_status_mutex);
    m_status.keep_awake.clear();
}

void PowerPolicy::Execute(Action action, const std::string& reason, LogindClient::Inhibitors inhibitors) {
    const std::string name(ActionName(action));
    m_log.Write("action: " + name + " (" + reason + ")");
    m_record.Add(RecordKind::Action, name + ": " + reason, {"action", 0, name, reason});
    // Once the computer goes down, nothing else is left to do.
    if (action == Action::PowerOff) {
        while (!m_pending.empty()) Cancel(m_pending.front().source);
    }
    RunHooks("the action " + name, {{"VRX4620_EVENT", "action"}, {"VRX4620_ACTION", name}});
    if (const auto failure = m_logind->Request(action, inhibitors)) {
        m_log.Write("action: " + name + " failed: " + *failure);
    } else {
        m_log.Write("action: " + name + " accepted by logind");
    }
}

void PowerPolicy::RunHooks(const std::string& what, HookEnvironment environment) {
    // The newest reading's: the board is read in one place.
    if (m_supply_mv) environment.emplace_back("VRX4620_SUPPLY_MV", std::to_string(*m_supply_mv));
    m_hooks->Run(what, std::move(environment));
}

void PowerPolicy::OnTransition(LogindClient::Transition, bool starting) {
    if (!starting) {
        Post({EventKind::Awake});
        return;
    }
    if (m_config.wake_at) ArmWakeUp();
    const auto hook_limit = std::chrono::duration_cast<std::chrono::milliseconds>(m_config.hook_timeout);
    if (!m_hooks->WaitIdle(hook_limit)) m_log.Write("hooks: still running; the computer goes on without them");
}

void PowerPolicy::ArmWakeUp() {
    const vrxctl::TimeOfDay now = vrxctl::LocalTimeOfDay();
    const vrxctl::TimeOfDay& wake = *m_config.wake_at;
    // Each step only once the one before has succeeded.
    int result = SetRTCTimer(now.hour, now.minute, now.second);
    const char* failed = result != DEV_OK ? "SetRTCTimer" : nullptr;
    if (!failed && (result = SetAlarmTimer(wake.hour, wake.minute, wake.second)) != DEV_OK) failed = "SetAlarmTimer";
    if (!failed && (result = SetRTCControl(1)) != DEV_OK) failed = "SetRTCControl";
    if (failed) {
        m_log.Write("wake-up: not armed: " + std::string(failed) + " gave " + ResultText(result));
        return;
    }
    m_log.Write("wake-up: armed for " + vrxctl::TimeOfDayText(wake) + " (wake_at; the MCU's clock set to " +
                vrxctl::TimeOfDayText(now) + ")");
}

}  // namespace vrxd
