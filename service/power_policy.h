// The vehicle's power policy: the sleep key, the ignition and the system
// alarms turned into suspend, hibernate or power-off through logind, after
// the configured delays, with the hook scripts run on every event and action.
//
// It is a client of the board like any other: the library's exports and
// callbacks, connected where VRX4620_PORT points (the service's own socket).
// One thread decides; the library's callbacks only queue their event, and so
// does the service's one board reader, which the policy runs and from whose
// readings it takes the ignition, the supply and the MCU's delay-off.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VRX4620.h"
#include "board_reading.h"
#include "component_thread.h"
#include "event_record.h"
#include "hook_runner.h"
#include "logind_client.h"
#include "policy_log.h"
#include "policy_status.h"
#include "policy_store.h"
#include "service_config.h"

namespace vrxd {

struct PolicyTiming {
    std::chrono::milliseconds ignition_poll{1000};  // the MCU sends no ignition event: the board reader's interval
    int polls_per_delay_off_check = 5;              // the MCU's delay-off setting, read every few polls
    Seconds shutdown_margin{30};                    // what a clean shutdown needs after the decision
};

class PowerPolicy {
public:
    PowerPolicy(ServiceConfig config, PolicyLog log, PolicyTiming timing = {});
    ~PowerPolicy();
    PowerPolicy(const PowerPolicy&) = delete;
    PowerPolicy& operator=(const PowerPolicy&) = delete;

    // Connects the library, registers its callbacks, reaches logind and starts
    // deciding. One policy per process: the library has one pair of callbacks.
    bool Start(std::string& error);
    // Unregisters, stops the thread, kills running hooks, disconnects.
    void Stop();

    // The service's one reader of the board, running while the policy runs:
    // the fleet and the bus listen to it too (before Start).
    BoardReader& Reader() { return m_reader; }
    const EventRecord& Record() const { return m_record; }
    EventRecord& Record() { return m_record; }
    // What the policy is about to do, as its thread last left it; from any thread.
    PolicyStatus Status() const;
    // Whether the board refused the configuration (a supply floor under the
    // MCU's shutdown): the policy then stopped the service with SIGTERM.
    bool Refused() const { return m_refused; }

private:
    struct DelayOff {
        int option = 0;
        bool enabled = false;
        bool operator==(const DelayOff&) const = default;
    };
    // What the policy takes of one reading of the board; a result other
    // than DEV_OK leaves its value out.
    struct Sample {
        int ignition_result = DEV_OK;
        std::optional<int> ignition;
        int supply_result = DEV_OK;
        std::optional<int> supply_mv;
        std::optional<DelayOff> delay_off;
    };
    enum class EventKind { SleepKey, Alarm, Awake, Reading };
    struct BoardEvent {
        EventKind kind;
        unsigned int alarm_code = 0;
        Sample sample{};
    };
    struct Pending {
        std::string source;  // "ignition", "alarm low_voltage": one pending action each
        Action action;
        std::chrono::system_clock::time_point deadline;  // as told and kept
        std::chrono::steady_clock::time_point due;       // the same, as the policy waits for it
        std::string reason;
    };
    // The library's callbacks, for the one started policy of the process.
    static void VRX4620_CALLBACK KeyCallback();
    static void VRX4620_CALLBACK AlarmCallback(unsigned int alarm_code);
    static void PostToStarted(BoardEvent event);
    void Post(BoardEvent event);
    void OpenStore();
    void RecordStart();
    void RecordStop();
    bool StartThreads(std::string& error);
    void Loop();
    void KeepOnlyTheNewestReading();
    std::optional<std::chrono::steady_clock::time_point> NextWake() const;
    void Handle(const BoardEvent& event);
    void OnSleepKey();
    void OnAlarm(unsigned int code);
    static Sample SampleOf(const BoardReading& reading);
    // The ignition and the supply, read together once a poll by the reader.
    void OnBoardReading(const Sample& sample);
    void OnIgnitionReading(int ignition);
    void OnIgnitionChange(bool on, bool at_start);
    std::optional<int> TakeSupply(const Sample& sample);
    bool PassesTheFloorCheck();
    void OnSupplyReading(int millivolts);
    std::optional<LogindClient::Inhibitors> ForcedByTheFloor();
    bool IsPending(const std::string& source) const;
    void BeginStages();
    void RunDueStages();
    void SwitchOff(KeptStage& stage);
    void RestoreModules();
    void KeepStages();
    void CheckDelayOff();
    Pending Due(std::string source, Action action, Seconds delay, std::string reason) const;
    void ResumeKept();
    void Resume(Pending pending);
    void KeepPending(const Pending& pending);
    void ForgetPending(const std::string& source);
    void Schedule(Pending pending, const std::string& decision);
    bool Cancel(const std::string& source);
    void RecordDecision(std::string_view name, const Pending& pending);
    void PublishStatus();
    void FireDueActions();
    std::optional<LogindClient::Inhibitors> KeepAwake(const Pending& pending);
    std::chrono::steady_clock::time_point KeepAwakeLimit(const Pending& pending) const;
    void EndKeepAwake();
    void Execute(Action action, const std::string& reason,
                 LogindClient::Inhibitors inhibitors = LogindClient::Inhibitors::Respected);
    void RunHooks(const std::string& what, HookEnvironment environment);
    void OnTransition(LogindClient::Transition transition, bool starting);
    void ArmWakeUp();

    const ServiceConfig m_config;
    const PolicyLog m_log;
    const PolicyTiming m_timing;
    EventRecord m_record;
    std::unique_ptr<PolicyStore> m_store;  // none: nothing outlives the process
    std::unique_ptr<HookRunner> m_hooks;
    std::unique_ptr<LogindClient> m_logind;

    std::mutex m_mutex;
    std::deque<BoardEvent> m_events;
    std::atomic<bool> m_refused{false};
    vrx::runtime::ComponentThread m_thread;
    // After what its listener reaches: stopped before they go.
    BoardReader m_reader;

    // Only the policy thread touches these.
    std::optional<bool> m_ignition;  // empty until read (again after a sleep)
    bool m_ignition_unreadable = false;
    int m_polls_since_delay_off_check = 0;
    std::optional<DelayOff> m_delay_off_read;  // by the newest reading; empty when it failed
    std::optional<DelayOff> m_delay_off;       // as last checked
    std::vector<Pending> m_pending;
    // The ignition's countdown kept from before the restart: resumed only if
    // the first reading finds the ignition still off.
    std::optional<Pending> m_kept_ignition;
    // The due ignition-off action held back by other programs' block inhibitors.
    struct Wait {
        std::chrono::steady_clock::time_point limit;
        std::chrono::steady_clock::time_point next_check;
        std::vector<KeepAwakeHolder> told;  // each named once
    };
    std::optional<Wait> m_wait;
    std::optional<int> m_supply_mv;  // the last reading
    bool m_supply_unreadable = false;
    std::vector<int> m_floor_readings;  // since the floor's power-off was scheduled
    // The modules' stages of this ignition-off (or kept from before the
    // restart: resumed if the first reading finds the ignition still off).
    struct Stage {
        KeptStage kept;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Stage> m_stages;

    mutable std::mutex m_status_mutex;
    PolicyStatus m_status;
};

}  // namespace vrxd
