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
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto INHIBIT_DELAY_MAX = std::chrono::seconds(5);
constexpr const char* PATH = "/org/freedesktop/login1";
constexpr const char* MANAGER = "org.freedesktop.login1.Manager";

enum class Transition { None, Sleep, Shutdown };

struct State {
    std::set<std::string> failing;
    std::vector<int> delay_inhibitors;  // read ends; a hang-up is a release
    Transition pending = Transition::None;
    Clock::time_point give_up;
};

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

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

int OnPowerMethod(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto* state = static_cast<State*>(userdata);
    int interactive = 0;
    if (const int read = sd_bus_message_read(message, "b", &interactive); read < 0) return read;
    const std::string method = sd_bus_message_get_member(message);
    Say(method + " interactive=" + (interactive ? "true" : "false"));
    if (state->failing.count(method)) return Refuse(message, error);
    const int replied = sd_bus_reply_method_return(message, "");
    state->pending = method == "PowerOff" ? Transition::Shutdown : Transition::Sleep;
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
        ::close(fds[0]);
    }
    return replied;
}

const sd_bus_vtable MANAGER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Suspend", "b", "", OnPowerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Hibernate", "b", "", OnPowerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PowerOff", "b", "", OnPowerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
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
    sd_bus* bus = nullptr;
    if (const int opened = sd_bus_open_system(&bus); opened < 0) {
        std::fprintf(stderr, "fake_logind: no bus: %s\n", std::strerror(-opened));
        return 1;
    }
    if (sd_bus_add_object_vtable(bus, nullptr, PATH, MANAGER, MANAGER_VTABLE, &state) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) {
        std::fprintf(stderr, "fake_logind: cannot serve org.freedesktop.login1\n");
        return 1;
    }
    Say("ready");
    for (;;) {
        int processed = 0;
        while ((processed = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (processed < 0) return 0;  // the bus went away: the test is over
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
