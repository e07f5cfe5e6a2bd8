#include "logind_client.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>

namespace vrxd {
namespace {

constexpr const char* LOGIND = "org.freedesktop.login1";
constexpr const char* LOGIND_PATH = "/org/freedesktop/login1";
constexpr const char* MANAGER = "org.freedesktop.login1.Manager";
// logind leaving the bus or coming (back) onto it.
constexpr const char* LOGIND_OWNER_RULE =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.login1'";
constexpr std::uint64_t CALL_TIMEOUT_USEC = 10'000'000;
// PowerOffWithFlags: past every inhibitor (logind 257 on; the caller needs
// the polkit action power-off-ignore-inhibit).
constexpr std::uint64_t SKIP_INHIBITORS = std::uint64_t{1} << 4;
constexpr std::uint64_t USEC_PER_MSEC = 1000;

const char* MethodFor(Action action) {
    switch (action) {
    case Action::Hibernate: return "Hibernate";
    case Action::PowerOff: return "PowerOff";
    default: return "Suspend";
    }
}

// An sd_bus_error freed with its scope.
struct BusError {
    sd_bus_error error{};  // what SD_BUS_ERROR_NULL makes, without its compound literal
    ~BusError() { sd_bus_error_free(&error); }
    std::string Text(int result) const {
        if (error.message) return std::string(error.message) + (error.name ? " (" + std::string(error.name) + ")" : "");
        return std::strerror(-result);
    }
};

std::uint64_t MonotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// Milliseconds until sd-bus wants to be called again; -1 for never.
int BusPollTimeout(sd_bus* bus) {
    std::uint64_t due = 0;
    if (sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX) return -1;
    const std::uint64_t now = MonotonicMicroseconds();
    return due <= now ? 0 : static_cast<int>((due - now + USEC_PER_MSEC - 1) / USEC_PER_MSEC);
}

}  // namespace

LogindClient::LogindClient(const PolicyLog& log, TransitionHandler on_transition)
    : m_log(log), m_on_transition(std::move(on_transition)) {}

LogindClient::~LogindClient() { m_thread.Stop(); }

bool LogindClient::Start(std::string& error) {
    if (!m_thread.Start([this] { Loop(); }, error)) return false;
    Post([this] { Connect(); });
    return true;
}

template <typename Result>
Result LogindClient::OnBusThread(std::function<Result()> work, Result when_stopping) {
    auto answer = std::make_shared<std::promise<Result>>();
    auto future = answer->get_future();
    Post([answer, work = std::move(work)] { answer->set_value(work()); });
    try {
        return future.get();
    } catch (const std::future_error&) {
        return when_stopping;
    }
}

std::optional<std::string> LogindClient::Request(Action action, Inhibitors inhibitors) {
    return OnBusThread<std::optional<std::string>>([this, action, inhibitors] { return Call(action, inhibitors); },
                                                   std::string("the service stops"));
}

std::optional<std::vector<KeepAwakeHolder>> LogindClient::BlockHolders(Action action) {
    return OnBusThread<std::optional<std::vector<KeepAwakeHolder>>>([this, action] { return ListBlockHolders(action); },
                                                                    std::nullopt);
}

// A job posted once the bus thread stops is dropped, as the jobs left at its
// end are: its caller learns that the service stops.
void LogindClient::Post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.Stopping()) return;
        m_jobs.push_back(std::move(job));
    }
    m_thread.Wake();
}

void LogindClient::Loop() {
    while (!m_thread.Stopping()) {
        RunJobs();
        pollfd fds[2] = {m_thread.WakeSlot(), {-1, 0, 0}};
        int timeout = -1;
        if (m_bus) {
            fds[1] = {sd_bus_get_fd(m_bus), static_cast<short>(sd_bus_get_events(m_bus)), 0};
            timeout = BusPollTimeout(m_bus);
        }
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        m_thread.TakeWake(fds[0]);
        if (!m_bus) continue;
        int processed = 0;
        while ((processed = sd_bus_process(m_bus, nullptr)) > 0) {
        }
        if (processed < 0) {
            m_log.Write(std::string("logind: the system bus went away: ") + std::strerror(-processed));
            Disconnect();
        }
    }
    Disconnect();
    m_thread.RequestStop();  // also after a failed poll: Post takes no more jobs
    std::lock_guard lock(m_mutex);
    m_jobs.clear();  // their callers learn that the service stops
}

void LogindClient::RunJobs() {
    std::deque<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (Job& job : jobs) job();
}

bool LogindClient::Connect() {
    if (m_bus) return true;
    const int opened = sd_bus_open_system(&m_bus);
    if (opened < 0) {
        m_bus = nullptr;
        if (!m_told_no_bus) m_log.Write(std::string("logind: no system bus: ") + std::strerror(-opened));
        m_told_no_bus = true;
        return false;
    }
    m_told_no_bus = false;
    sd_bus_set_method_call_timeout(m_bus, CALL_TIMEOUT_USEC);
    for (auto [signal, slot] : {std::pair{"PrepareForSleep", &m_sleep_slot}, {"PrepareForShutdown", &m_shutdown_slot}}) {
        const int matched = sd_bus_match_signal(m_bus, slot, LOGIND, LOGIND_PATH, MANAGER, signal, OnPrepare, this);
        if (matched < 0) {
            m_log.Write(std::string("logind: cannot follow ") + signal + ": " + std::strerror(-matched));
            Disconnect();
            return false;
        }
    }
    if (const int watched = sd_bus_add_match(m_bus, &m_owner_slot, LOGIND_OWNER_RULE, OnOwnerChanged, this); watched < 0) {
        m_log.Write(std::string("logind: cannot follow its restarts: ") + std::strerror(-watched));
    }
    TakeInhibitor();
    return true;
}

void LogindClient::Disconnect() {
    ReleaseInhibitor();
    m_sleep_slot = sd_bus_slot_unref(m_sleep_slot);
    m_shutdown_slot = sd_bus_slot_unref(m_shutdown_slot);
    m_owner_slot = sd_bus_slot_unref(m_owner_slot);
    m_bus = sd_bus_flush_close_unref(m_bus);
}

void LogindClient::TakeInhibitor() {
    if (m_inhibitor >= 0) return;
    BusError error;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(m_bus, LOGIND, LOGIND_PATH, MANAGER, "Inhibit", &error.error, &reply, "ssss",
                                          "sleep:shutdown", "vrx4620d",
                                          "arm the board's wake-up time and let the event hooks finish", "delay");
    int fd = -1;
    if (called < 0 || sd_bus_message_read(reply, "h", &fd) < 0) {
        m_log.Write("logind: no delay inhibitor: " + error.Text(called < 0 ? called : -EBADMSG));
    } else {
        // The reply owns its descriptor; the copy lives as long as the inhibitor.
        m_inhibitor = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        m_log.Write("logind: holding a delay inhibitor for sleep and shutdown");
    }
    sd_bus_message_unref(reply);
}

void LogindClient::ReleaseInhibitor() {
    if (m_inhibitor < 0) return;
    ::close(m_inhibitor);
    m_inhibitor = -1;
    m_log.Write("logind: delay inhibitor released");
}

std::optional<std::string> LogindClient::Call(Action action, Inhibitors inhibitors) {
    if (!Connect()) return std::string("no system bus");
    TakeInhibitor();
    BusError error;
    int called = -EOPNOTSUPP;
    if (action == Action::PowerOff && inhibitors == Inhibitors::Skipped) {
        called = sd_bus_call_method(m_bus, LOGIND, LOGIND_PATH, MANAGER, "PowerOffWithFlags", &error.error, nullptr, "t",
                                    SKIP_INHIBITORS);
        // A logind older than the flag refuses it; its PowerOff lets the
        // polkit grant power-off-ignore-inhibit pass the block inhibitors.
        if (called < 0 && (sd_bus_error_has_name(&error.error, SD_BUS_ERROR_INVALID_ARGS) ||
                           sd_bus_error_has_name(&error.error, SD_BUS_ERROR_UNKNOWN_METHOD))) {
            sd_bus_error_free(&error.error);
            called = -EOPNOTSUPP;
        } else if (called >= 0) {
            return std::nullopt;
        }
    }
    if (called == -EOPNOTSUPP) {
        called = sd_bus_call_method(m_bus, LOGIND, LOGIND_PATH, MANAGER, MethodFor(action), &error.error, nullptr, "b",
                                    0 /* interactive: no prompt */);
    }
    if (called >= 0) return std::nullopt;
    std::string why = error.Text(called);
    if (called == -ECONNRESET || called == -ENOTCONN) Disconnect();
    return why;
}

std::optional<std::vector<KeepAwakeHolder>> LogindClient::ListBlockHolders(Action action) {
    if (!Connect()) return std::nullopt;
    BusError error;
    sd_bus_message* reply = nullptr;
    const int called =
        sd_bus_call_method(m_bus, LOGIND, LOGIND_PATH, MANAGER, "ListInhibitors", &error.error, &reply, "");
    if (called < 0) {
        m_log.Write("logind: cannot list the inhibitors: " + error.Text(called));
        return std::nullopt;
    }
    const std::string wanted = action == Action::PowerOff ? "shutdown" : "sleep";
    std::vector<KeepAwakeHolder> holders;
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    std::uint32_t uid = 0, pid = 0;
    bool complete = sd_bus_message_enter_container(reply, 'a', "(ssssuu)") > 0;
    while (complete) {
        const int read = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        if (read <= 0) {
            complete = read == 0;
            break;
        }
        if (std::strcmp(mode, "block") != 0 || pid == static_cast<std::uint32_t>(::getpid())) continue;
        const std::string list = std::string(":") + what + ":";
        if (list.find(":" + wanted + ":") != std::string::npos) holders.push_back({who, pid, why});
    }
    sd_bus_message_unref(reply);
    if (!complete) {
        m_log.Write("logind: its list of inhibitors cannot be read");
        return std::nullopt;
    }
    return holders;
}

int LogindClient::OnPrepare(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* client = static_cast<LogindClient*>(self);
    int starting = 0;
    if (sd_bus_message_read(message, "b", &starting) < 0) return 0;
    const bool sleep = std::strcmp(sd_bus_message_get_member(message), "PrepareForSleep") == 0;
    const Transition transition = sleep ? Transition::Sleep : Transition::Shutdown;
    if (starting) {
        client->m_log.Write(sleep ? "logind: the computer is about to sleep" : "logind: the computer is about to shut down");
        client->m_on_transition(transition, true);
        client->ReleaseInhibitor();
    } else {
        client->m_log.Write(sleep ? "logind: the computer is awake again" : "logind: the shutdown was cancelled");
        client->m_on_transition(transition, false);
        client->TakeInhibitor();
    }
    return 0;
}

int LogindClient::OnOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* client = static_cast<LogindClient*>(self);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    // An inhibitor of a logind that went away holds nothing back.
    client->ReleaseInhibitor();
    if (*new_owner == '\0') {
        client->m_log.Write("logind: gone from the bus");
        return 0;
    }
    client->m_log.Write("logind: on the bus again");
    client->TakeInhibitor();
    return 0;
}

}  // namespace vrxd
