// A stand-in for polkit's authority on a private bus (DBUS_SYSTEM_BUS_ADDRESS),
// for the tests: it answers CheckAuthorization as a file of answers says and
// prints each question and its answer as one line on standard output.
//
//   fake_polkit ANSWERS
//
// ANSWERS holds lines "ACTION yes|no|later", read again at every question;
// an action it does not name is allowed. "later" allows after a second, for a
// caller that gives up meanwhile. Lines:
//   ready
//   asked io.vrx4620.board.set-modules subject=system-bus-name name=:1.7 flags=1
//   answered io.vrx4620.board.set-modules yes
#include <poll.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_bus_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using vrxdtest::ProcessMessages;
using vrxdtest::Say;
using vrxdtest::ServeOnSystemBus;
constexpr auto LATER = std::chrono::seconds(1);

struct Deferred {
    sd_bus_message* call;
    std::string action;
    Clock::time_point due;
};

struct State {
    std::string answers_file;
    std::vector<Deferred> deferred;
};

std::string AnswerFor(const State& state, const std::string& action) {
    std::ifstream file(state.answers_file);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string named, answer;
        if (words >> named >> answer && named == action) return answer;
    }
    return "yes";
}

int Answer(sd_bus_message* call, const std::string& action, bool yes) {
    Say("answered " + action + (yes ? " yes" : " no"));
    return sd_bus_reply_method_return(call, "(bba{ss})", yes ? 1 : 0, 0, 0);
}

// The subject's kind and its "name" detail; the other details are skipped.
int ReadSubject(sd_bus_message* call, std::string& kind, std::string& name) {
    const char* text = nullptr;
    int result = sd_bus_message_enter_container(call, 'r', "sa{sv}");
    if (result >= 0) result = sd_bus_message_read(call, "s", &text);
    if (result < 0) return result;
    kind = text;
    if ((result = sd_bus_message_enter_container(call, 'a', "{sv}")) < 0) return result;
    while ((result = sd_bus_message_enter_container(call, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((result = sd_bus_message_read(call, "s", &key)) < 0) return result;
        if (std::strcmp(key, "name") == 0) {
            if ((result = sd_bus_message_read(call, "v", "s", &text)) < 0) return result;
            name = text;
        } else if ((result = sd_bus_message_skip(call, "v")) < 0) {
            return result;
        }
        if ((result = sd_bus_message_exit_container(call)) < 0) return result;
    }
    if (result < 0) return result;
    if ((result = sd_bus_message_exit_container(call)) < 0) return result;
    return sd_bus_message_exit_container(call);
}

int OnCheckAuthorization(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    std::string kind, name;
    const char* action = nullptr;
    std::uint32_t flags = 0;
    int result = ReadSubject(call, kind, name);
    if (result >= 0) result = sd_bus_message_read(call, "s", &action);
    if (result >= 0) result = sd_bus_message_skip(call, "a{ss}");
    if (result >= 0) result = sd_bus_message_read(call, "u", &flags);
    if (result < 0) return result;
    Say(std::string("asked ") + action + " subject=" + kind + " name=" + name + " flags=" + std::to_string(flags));
    const std::string answer = AnswerFor(*state, action);
    if (answer == "later") {
        state->deferred.push_back({sd_bus_message_ref(call), action, Clock::now() + LATER});
        return 1;
    }
    return Answer(call, action, answer == "yes");
}

const sd_bus_vtable AUTHORITY_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", OnCheckAuthorization,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

void AnswerDue(State& state) {
    const auto now = Clock::now();
    for (auto it = state.deferred.begin(); it != state.deferred.end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        Answer(it->call, it->action, true);
        sd_bus_message_unref(it->call);
        it = state.deferred.erase(it);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_polkit ANSWERS\n");
        return 2;
    }
    State state{argv[1], {}};
    sd_bus* bus = ServeOnSystemBus("fake_polkit", "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                   "org.freedesktop.PolicyKit1.Authority", AUTHORITY_VTABLE, &state);
    if (!bus) return 1;
    Say("ready");
    for (;;) {
        if (!ProcessMessages(bus)) return 0;
        AnswerDue(state);
        pollfd fd{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
        const int timeout = state.deferred.empty() ? -1 : 50;
        if (::poll(&fd, 1, timeout) < 0) return 1;
    }
}
