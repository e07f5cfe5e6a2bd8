#include "hook_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

extern char** environ;

namespace vrxd {
namespace {

constexpr std::size_t MAX_LOGGED_LINE = 512;  // a longer line is logged in pieces

// A hook is an executable regular file; hidden files and the leftovers of
// editors and package upgrades are not.
bool IsHook(const std::filesystem::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code error;
    return !name.starts_with('.') && !name.ends_with('~') && name.find(".dpkg-") == std::string::npos &&
           entry.is_regular_file(error) && ::access(entry.path().c_str(), X_OK) == 0;
}

std::vector<std::string> HooksIn(const std::string& directory) {
    std::vector<std::string> hooks;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (IsHook(entry)) hooks.push_back(entry.path().string());
    }
    std::sort(hooks.begin(), hooks.end());
    return hooks;
}

bool IsOurs(const std::string& assignment, const HookEnvironment& ours) {
    return std::any_of(ours.begin(), ours.end(), [&](const auto& variable) {
        return assignment.size() > variable.first.size() && assignment.starts_with(variable.first) &&
               assignment[variable.first.size()] == '=';
    });
}

// The service's environment with the event's variables set (replacing any of the same name).
std::vector<std::string> HookEnvironmentBlock(const HookEnvironment& ours) {
    std::vector<std::string> block;
    for (char** variable = environ; variable && *variable; ++variable) {
        if (!IsOurs(*variable, ours)) block.emplace_back(*variable);
    }
    for (const auto& [name, value] : ours) block.push_back(name + "=" + value);
    return block;
}

// posix_spawn's attributes and file actions, released with the object.
class SpawnSettings {
public:
    explicit SpawnSettings(int output_fd) {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&m_actions, output_fd, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&m_actions, output_fd, STDERR_FILENO);
        ::posix_spawnattr_init(&m_attributes);
        // Its own process group, so that a time-out kills what it started too;
        // no signal blocked or ignored that the service blocks or ignores.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal = 1; signal < SIGRTMIN; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&defaults, signal);
        }
        ::posix_spawnattr_setsigmask(&m_attributes, &none);
        ::posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        ::posix_spawnattr_setpgroup(&m_attributes, 0);
        ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Cuts a hook's output into log lines.
class OutputLines {
public:
    OutputLines(const PolicyLog& log, std::string prefix) : m_log(log), m_prefix(std::move(prefix)) {}

    enum class Read { More, NothingNow, End };

    Read ReadFrom(int fd) {
        std::array<char, 1024> chunk;
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0) return errno == EINTR ? Read::More : errno == EAGAIN ? Read::NothingNow : Read::End;
        if (count == 0) return Read::End;
        for (char c : std::string_view(chunk.data(), static_cast<std::size_t>(count))) {
            if (c == '\n') {
                Flush();
            } else {
                m_line += c;
                if (m_line.size() == MAX_LOGGED_LINE) Flush();
            }
        }
        return Read::More;
    }
    void Flush() {
        if (!m_line.empty()) m_log.Write(m_prefix + m_line);
        m_line.clear();
    }

private:
    const PolicyLog& m_log;
    const std::string m_prefix;
    std::string m_line;
};

std::string ExitText(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

HookRunner::HookRunner(std::string directory, std::chrono::milliseconds timeout, const PolicyLog& log)
    : m_directory(std::move(directory)), m_timeout(timeout), m_log(log) {}

// Every worker is told first and joined after, so the running hooks are
// killed side by side rather than one after another.
HookRunner::~HookRunner() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker& worker : workers) worker.thread.RequestStop();
    for (Worker& worker : workers) worker.thread.Stop();
}

void HookRunner::Run(std::string what, HookEnvironment environment) {
    ReapFinishedWorkers();
    if (HooksIn(m_directory).empty()) return;
    std::lock_guard lock(m_mutex);
    auto worker = m_workers.emplace(m_workers.end());
    std::string error;
    const bool started = worker->thread.Start(
        [this, worker, what, environment = std::move(environment)] {
            RunAll(worker->thread, what, environment);
            std::lock_guard done_lock(m_mutex);
            worker->done = true;
            if (--m_running == 0) m_idle.notify_all();
        },
        error);
    if (!started) {
        m_workers.erase(worker);
        m_log.Write("hooks: not run for " + what + ": " + error);
        return;
    }
    ++m_running;
}

bool HookRunner::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_running == 0; });
}

void HookRunner::ReapFinishedWorkers() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto worker = m_workers.begin(); worker != m_workers.end();) {
            auto next = std::next(worker);
            if (worker->done) finished.splice(finished.end(), m_workers, worker);
            worker = next;
        }
    }
    for (Worker& worker : finished) worker.thread.Stop();
}

void HookRunner::RunAll(const vrx::runtime::ComponentThread& thread, const std::string& what,
                        const HookEnvironment& environment) {
    const std::vector<std::string> block = HookEnvironmentBlock(environment);
    for (const std::string& hook : HooksIn(m_directory)) {
        m_log.Write("hook " + std::filesystem::path(hook).filename().string() + ": started for " + what);
        RunOne(thread, hook, block);
        if (thread.Stopping()) return;
    }
}

void HookRunner::RunOne(const vrx::runtime::ComponentThread& thread, const std::string& path,
                        const std::vector<std::string>& environment) {
    const std::string prefix = "hook " + std::filesystem::path(path).filename().string() + ": ";
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        m_log.Write(prefix + "cannot start: " + std::strerror(errno));
        return;
    }
    UniqueFd output(pipe_fds[0]);
    UniqueFd writer(pipe_fds[1]);
    std::vector<char*> envp;
    for (const std::string& assignment : environment) envp.push_back(const_cast<char*>(assignment.c_str()));
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = [&] {
        SpawnSettings settings(writer.Get());
        return ::posix_spawn(&pid, path.c_str(), settings.Actions(), settings.Attributes(), argv, envp.data());
    }();
    writer.Reset();
    if (spawned != 0) {
        m_log.Write(prefix + "cannot start: " + std::strerror(spawned));
        return;
    }
    UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (exited.Get() < 0) m_log.Write(prefix + "cannot watch it (" + std::strerror(errno) + "), killed");
    OutputLines lines(m_log, prefix);
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    bool output_open = true;
    bool has_exited = false;
    bool stopping = false;
    while (!has_exited && !stopping && exited.Get() >= 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[3] = {{output_open ? output.Get() : -1, POLLIN, 0}, {exited.Get(), POLLIN, 0}, thread.WakeSlot()};
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) output_open = lines.ReadFrom(output.Get()) != OutputLines::Read::End;
        has_exited = fds[1].revents != 0;
        stopping = thread.Stopping();
    }
    if (!has_exited) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What the hook wrote just before it ended; whatever it left running may
    // hold the pipe open, so only what is already there.
    ::fcntl(output.Get(), F_SETFL, O_NONBLOCK);
    while (output_open && lines.ReadFrom(output.Get()) == OutputLines::Read::More) {
    }
    lines.Flush();
    if (has_exited) {
        m_log.Write(prefix + ExitText(status));
    } else if (stopping) {
        m_log.Write(prefix + "killed: the service stops");
    } else {
        m_log.Write(prefix + "killed after its time limit (hook_timeout = " + SecondsText(m_timeout) + ")");
    }
}

}  // namespace vrxd
