// The service's way to suspend, hibernate and power off the computer: logind
// on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set), never interactive.
// It holds a delay inhibitor for sleep and shutdown, so that when logind
// announces either (its own or anyone's), the service first does what must be
// done before (arm the wake-up time, let the hooks finish) and then lets go.
//
// When logind comes (back) on the bus, a new inhibitor is taken from it.
// All bus traffic runs on one thread of its own; Request() hands it the call
// and waits for logind's answer.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "component_thread.h"
#include "policy_log.h"
#include "policy_status.h"
#include "service_config.h"

namespace vrxd {

class LogindClient {
public:
    enum class Transition { Sleep, Shutdown };
    // Runs on the bus thread: with `starting` true while the inhibitor still
    // holds the transition back, with false once the computer is awake again
    // (or the shutdown was cancelled).
    using TransitionHandler = std::function<void(Transition, bool starting)>;

    LogindClient(const PolicyLog& log, TransitionHandler on_transition);
    ~LogindClient();
    LogindClient(const LogindClient&) = delete;
    LogindClient& operator=(const LogindClient&) = delete;

    // Connects and takes the inhibitor on the bus thread; a missing bus or
    // logind is logged and tried again at the next request. False, with why
    // in `error`, when the bus thread cannot start.
    bool Start(std::string& error);
    // Whether logind is to carry out an action past other programs' block inhibitors.
    enum class Inhibitors { Respected, Skipped };
    // Suspend, Hibernate or PowerOff; nullopt when logind accepted it, else why not.
    // Skipped: PowerOffWithFlags(SD_LOGIND_SKIP_INHIBITORS), or on a logind
    // without that flag PowerOff, which the polkit grant power-off-ignore-inhibit lets pass.
    std::optional<std::string> Request(Action action, Inhibitors inhibitors = Inhibitors::Respected);
    // The other programs' block inhibitors of `action` (shutdown for
    // poweroff, sleep for suspend and hibernate); nullopt when logind cannot tell.
    std::optional<std::vector<KeepAwakeHolder>> BlockHolders(Action action);

private:
    using Job = std::function<void()>;

    void Post(Job job);
    void Loop();
    void RunJobs();
    bool Connect();
    void Disconnect();
    void TakeInhibitor();
    void ReleaseInhibitor();
    template <typename Result>
    Result OnBusThread(std::function<Result()> work, Result when_stopping);
    std::optional<std::string> Call(Action action, Inhibitors inhibitors);
    std::optional<std::vector<KeepAwakeHolder>> ListBlockHolders(Action action);
    static int OnPrepare(sd_bus_message* message, void* self, sd_bus_error* error);
    static int OnOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);

    const PolicyLog& m_log;
    const TransitionHandler m_on_transition;

    // Only the bus thread touches these.
    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_sleep_slot = nullptr;
    sd_bus_slot* m_shutdown_slot = nullptr;
    sd_bus_slot* m_owner_slot = nullptr;
    int m_inhibitor = -1;
    bool m_told_no_bus = false;

    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    vrx::runtime::ComponentThread m_thread;  // woken for each job
};

}  // namespace vrxd
