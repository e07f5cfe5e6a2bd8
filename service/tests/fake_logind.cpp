// A stand-in for logind on a private bus (DBUS_SYSTEM_BUS_ADDRESS), for the
// tests and scripts/run.sh: it answers the calls the service makes and
// prints each as one line on standard output, and the computer never sleeps.
//
//   fake_logind [--fail METHOD]...     METHOD answers with an error
//
// Suspend, Hibernate and PowerOff announce the transition (PrepareForSleep
// or PrepareForShutdown true), wait until every delay inhibitor is released
// (at most 5 s, as logind's default), then print "suspended" (and announce
// the wake-up) or "powered off". Lines:
//   ready
//   Inhibit what=sleep:shutdown who=vrx4620d mode=delay
//   Suspend interactive=false
//   PrepareForSleep true
//   inhibitors released            (or: inhibitor delay over)
//   suspended
//   PrepareForSleep false
//   Inhibit what=shutdown who=uploader mode=block
//   ListInhibitors 1 block
//   PowerOff refused: blocked by uploader     (a block inhibitor of another caller)
//   PowerOffWithFlags flags=16                (past every inhibitor)
// A block inhibitor lasts until its holder closes the descriptor; it blocks
// PowerOff (shutdown) or Suspend and Hibernate (sleep) as logind's would.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fake_bus_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using vrxdtest::ProcessMessages;
using vrxdtest::Say;
using vrxdtest::ServeOnSystemBus;
constexpr auto INHIBIT_DELAY_MAX = std::chrono::seconds(5);
constexpr const char* PATH = "/org/freedesktop/login1";
constexpr const char* MANAGER = "org.freedesktop.login1.Manager";

enum class Transition { None, Sleep, Shutdown };

struct BlockInhibitor {
    std::string what, who, why;
    std::uint32_t uid = 0, pid = 0;
    int fd = -1;  // the read end; a hang-up is a release
};

struct State {
    std::set<std::string> failing;
    std::vector<int> delay_inhibitors;  // read ends; a hang-up is a release
    std::vector<BlockInhibitor> block_inhibitors;
    Transition pending = Transition::None;
    Clock::time_point give_up;
};

const char* SignalFor(Transition transition) {
    return transition == Transition::Sleep ? "PrepareForSleep" : "PrepareForShutdown";
}

void Announce(sd_bus* bus, Transition transition, bool starting) {
    sd_bus_emit_signal(bus, PATH, MANAGER, SignalFor(transition), "b", starting ? 1 : 0);
    Say(std::string(SignalFor(transition)) + (starting ? " true" : " false"));
}

int Refuse(sd_bus_message* message, sd_bus_error* error) {
    Say(std::string(sd_bus_message_get_member(message)) + " refused");
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "refused by the test");
}

// Drops the block inhibitors whose holder let go.
void ReapBlockInhibitors(State& state) {
    std::erase_if(state.block_inhibitors, [](const BlockInhibitor& inhibitor) {
        pollfd fd{inhibitor.fd, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLHUP | POLLERR)) == 0) return false;
        ::close(inhibitor.fd);
        return true;
    });
}

// The holder of a block inhibitor of `what` other than the caller, or "".
std::string BlockedBy(State& state, sd_bus_message* message, const std::string& what) {
    ReapBlockInhibitors(state);
    sd_bus_creds* creds = nullptr;
    pid_t caller = 0;
    if (sd_bus_query_sender_creds(message, SD_BUS_CREDS_PID, &creds) >= 0) sd_bus_creds_get_pid(creds, &caller);
    sd_bus_creds_unref(creds);
    for (const BlockInhibitor& inhibitor : state.block_inhibitors) {
        if (("," + inhibitor.what + ",").find(what) != std::string::npos && inhibitor.pid != static_cast<std::uint32_t>(caller)) {
            return inhibitor.who;
        }
    }
    return "";
}

int OnPowerMethod(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto* state = static_cast<State*>(userdata);
    const std::string method = sd_bus_message_get_member(message);
    bool skip_inhibitors = false;
    if (method == "PowerOffWithFlags") {
        std::uint64_t flags = 0;
        if (const int read = sd_bus_message_read(message, "t", &flags); read < 0) return read;
        Say(method + " flags=" + std::to_string(flags));
        skip_inhibitors = (flags & (std::uint64_t{1} << 4)) != 0;
    } else {
        int interactive = 0;
        if (const int read = sd_bus_message_read(message, "b", &interactive); read < 0) return read;
        Say(method + " interactive=" + (interactive ? "true" : "false"));
    }
    if (state->failing.count(method)) return Refuse(message, error);
    const bool shutdown = method.starts_with("PowerOff");
    if (const std::string holder = BlockedBy(*state, message, shutdown ? ",shutdown," : ",sleep,");
        !holder.empty() && !skip_inhibitors) {
        Say(method + " refused: blocked by " + holder);
        return sd_bus_error_set(error, "org.freedesktop.login1.OperationInProgress", "blocked by an inhibitor");
    }
    const int replied = sd_bus_reply_method_return(message, "");
    state->pending = shutdown ? Transition::Shutdown : Transition::Sleep;
    state->give_up = Clock::now() + INHIBIT_DELAY_MAX;
    Announce(sd_bus_message_get_bus(message), state->pending, true);
    return replied;
}

int OnInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto* state = static_cast<State*>(userdata);
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (const int read = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode); read < 0) return read;
    Say(std::string("Inhibit what=") + what + " who=" + who + " mode=" + mode);
    if (state->failing.count("Inhibit")) return Refuse(message, error);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
    const int replied = sd_bus_reply_method_return(message, "h", fds[1]);  // the message keeps its own copy
    ::close(fds[1]);
    if (std::strcmp(mode, "delay") == 0) {
        state->delay_inhibitors.push_back(fds[0]);
    } else {
        BlockInhibitor inhibitor{std::string(",") + what + ",", who, why, 0, 0, fds[0]};
        std::replace(inhibitor.what.begin(), inhibitor.what.end(), ':', ',');
        sd_bus_creds* creds = nullptr;
        pid_t pid = 0;
        uid_t uid = 0;
        if (sd_bus_query_sender_creds(message, SD_BUS_CREDS_PID | SD_BUS_CREDS_EUID, &creds) >= 0) {
            sd_bus_creds_get_pid(creds, &pid);
            sd_bus_creds_get_euid(creds, &uid);
        }
        sd_bus_creds_unref(creds);
        inhibitor.pid = static_cast<std::uint32_t>(pid);
        inhibitor.uid = static_cast<std::uint32_t>(uid);
        state->block_inhibitors.push_back(std::move(inhibitor));
    }
    return replied;
}

int OnListInhibitors(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    ReapBlockInhibitors(*state);
    Say("ListInhibitors " + std::to_string(state->block_inhibitors.size()) + " block");
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(message, &reply);
    if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
    for (const BlockInhibitor& inhibitor : state->block_inhibitors) {
        std::string what = inhibitor.what.substr(1, inhibitor.what.size() - 2);
        std::replace(what.begin(), what.end(), ',', ':');
        if (result >= 0) {
            result = sd_bus_message_append(reply, "(ssssuu)", what.c_str(), inhibitor.who.c_str(), inhibitor.why.c_str(),
                                           "block", inhibitor.uid, inhibitor.pid);
        }
    }
    if (result >= 0) result = sd_bus_message_close_container(reply);
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

const sd_bus_vtable MANAGER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Suspend", "b", "", OnPowerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Hibernate", "b", "", OnPowerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PowerOff", "b", "", OnPowerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PowerOffWithFlags", "t", "", OnPowerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", OnListInhibitors, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Inhibit", "ssss", "h", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_SIGNAL("PrepareForShutdown", "b", 0),
    SD_BUS_VTABLE_END,
};

// Drops the inhibitors whose holder let go; true when none is left.
bool ReapReleased(State& state) {
    std::vector<pollfd> fds;
    for (int fd : state.delay_inhibitors) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 0);
    for (const pollfd& fd : fds) {
        if (fd.revents & (POLLHUP | POLLERR)) {
            ::close(fd.fd);
            std::erase(state.delay_inhibitors, fd.fd);
        }
    }
    return state.delay_inhibitors.empty();
}

void FinishTransition(sd_bus* bus, State& state, bool released) {
    Say(released ? "inhibitors released" : "inhibitor delay over");
    const Transition transition = state.pending;
    state.pending = Transition::None;
    if (transition == Transition::Shutdown) {
        Say("powered off");
        return;
    }
    Say("suspended");
    Announce(bus, transition, false);
}

int PollTimeout(sd_bus* bus, const State& state) {
    std::uint64_t due = 0;
    int timeout = -1;
    if (sd_bus_get_timeout(bus, &due) >= 0 && due != UINT64_MAX) timeout = 10;  // sd-bus wants a call soon
    if (state.pending != Transition::None) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(state.give_up - Clock::now()).count();
        const int until_give_up = static_cast<int>(std::max<long long>(left, 0));
        timeout = timeout < 0 ? until_give_up : std::min(timeout, until_give_up);
    }
    return timeout;
}

}  // namespace

int main(int argc, char** argv) {
    State state;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--fail") == 0) state.failing.insert(argv[i + 1]);
    }
    sd_bus* bus = ServeOnSystemBus("fake_logind", "org.freedesktop.login1", PATH, MANAGER, MANAGER_VTABLE, &state);
    if (!bus) return 1;
    Say("ready");
    for (;;) {
        if (!ProcessMessages(bus)) return 0;
        std::vector<pollfd> fds{{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        if (state.pending != Transition::None) {
            const bool released = ReapReleased(state);
            if (released || Clock::now() >= state.give_up) {
                FinishTransition(bus, state, released);
                continue;
            }
            for (int fd : state.delay_inhibitors) fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), PollTimeout(bus, state)) < 0 && errno != EINTR) return 1;
    }
}
