// Runs the executables of the hook directory on each event and action:
// without a shell (argv is the file alone), with the event in the
// environment, each within a time limit (past it, its process group is
// killed), its output in the service's log. Run() returns at once; the hooks
// of one event run one after another in name order, events side by side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "component_thread.h"
#include "policy_log.h"

namespace vrxd {

using HookEnvironment = std::vector<std::pair<std::string, std::string>>;

class HookRunner {
public:
    HookRunner(std::string directory, std::chrono::milliseconds timeout, const PolicyLog& log);
    // Kills the hooks still running and waits for them.
    ~HookRunner();
    HookRunner(const HookRunner&) = delete;
    HookRunner& operator=(const HookRunner&) = delete;

    // `environment` is added to the service's own; `what` names the event in the log.
    void Run(std::string what, HookEnvironment environment);
    // Waits until no hook runs, at most `limit`; true when none runs.
    bool WaitIdle(std::chrono::milliseconds limit);

private:
    // One event's hooks; its thread's stop kills the one running.
    struct Worker {
        vrx::runtime::ComponentThread thread;
        bool done = false;
    };

    void RunAll(const vrx::runtime::ComponentThread& thread, const std::string& what, const HookEnvironment& environment);
    void RunOne(const vrx::runtime::ComponentThread& thread, const std::string& path,
                const std::vector<std::string>& environment);
    void ReapFinishedWorkers();

    const std::string m_directory;
    const std::chrono::milliseconds m_timeout;
    const PolicyLog& m_log;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::list<Worker> m_workers;
    int m_running = 0;
};

}  // namespace vrxd
