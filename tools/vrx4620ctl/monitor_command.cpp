// monitor: prints the board's sleep-key and alarm events as they come, until
// SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <iostream>

#include <poll.h>

#include "board_names.h"
#include "command_registry.h"
#include "device_session.h"
#include "event_queue.h"
#include "library_environment.h"
#include "local_clock.h"
#include "stop_signals.h"
#include "wake_event.h"

namespace vrxctl {
namespace {

// Where the callbacks leave their events. It is never destroyed: a callback
// thread the library started just before the unregistration may still be
// running when the process ends.
struct EventHub {
    EventQueue queue;
    vrx::runtime::WakeEvent wake;
};

EventHub& Hub() {
    static EventHub* hub = new EventHub;
    return *hub;
}

void Deliver(BoardEvent event) noexcept {
    try {
        event.when = std::chrono::system_clock::now();
        Hub().queue.Push(event);
        Hub().wake.Signal();
    } catch (...) {
        // Out of memory on a library thread: the event is lost, as the library loses events it cannot start.
    }
}

void VRX4620_CALLBACK OnSleepKey() { Deliver({BoardEvent::Kind::SleepKey, 0, {}}); }

void VRX4620_CALLBACK OnAlarm(unsigned int alarm_code) { Deliver({BoardEvent::Kind::Alarm, alarm_code, {}}); }

std::string AlarmCodeText(unsigned int alarm_code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", alarm_code);
    return text;
}

std::string EventText(const BoardEvent& event) {
    std::string stamp = LocalTimestamp(event.when) + " ";
    if (event.kind == BoardEvent::Kind::SleepKey) {
        return stamp + std::string(SLEEP_KEY_NAME);
    }
    std::string names;
    for (std::string_view name : AlarmNames(event.alarm_code)) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return stamp + "alarm " + AlarmCodeText(event.alarm_code) + ": " + (names.empty() ? "no known alarm bit" : names);
}

Json EventJson(const BoardEvent& event) {
    Json object{{"time", LocalTimestamp(event.when)}};
    if (event.kind == BoardEvent::Kind::SleepKey) {
        object["event"] = "key";
        object["key"] = SLEEP_KEY_NAME;
    } else {
        object["event"] = "alarm";
        object["alarm_code"] = event.alarm_code;
        object["alarms"] = AlarmNames(event.alarm_code);
    }
    return object;
}

void PrintEvents(const CommandOutput& output) {
    for (const BoardEvent& event : Hub().queue.TakeAll()) {
        if (output.WantsJson()) {
            output.PrintJson(EventJson(event));
        } else {
            output.PrintLine(EventText(event));
        }
    }
}

struct MonitorOptions {
    double check_seconds = 5;  // 0: no checks
    bool reconnect = false;
};

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

void Say(const std::string& message) { std::cerr << "vrx4620ctl: " << message << std::endl; }

// The main thread's watch: the events the callbacks leave, and the stop.
struct Watch {
    const CommandOutput& output;
    const vrx::runtime::StopSignals& stops;
    bool stopped = false;

    // Sleeps up to `milliseconds` (-1: no limit) or until a stop signal or an
    // event wakes it; the events that came are printed.
    void PauseAndPrint(int milliseconds) {
        pollfd fds[2] = {{Hub().wake.Fd(), POLLIN, 0}, {stops.Fd(), POLLIN, 0}};
        ::poll(fds, 2, milliseconds);
        Hub().wake.Drain();
        stopped = stopped || stops.Take();
        PrintEvents(output);
    }
};

// Opens the port again every `pause` until the board answers; false when
// stopped first.
bool WaitForBoard(Watch& watch, std::chrono::milliseconds pause) {
    while (!watch.stopped) {
        Disconnect();
        if (Connect() == DEV_OK && BoardAnswers()) return true;
        watch.PauseAndPrint(static_cast<int>(pause.count()));
    }
    return false;
}

int WatchEvents(Watch& watch, const MonitorOptions& options) {
    const CommandOutput& output = watch.output;
    const std::string port = LibraryPort();
    Say("monitoring events on " + port + "; stop with Ctrl-C");
    const bool checking = options.check_seconds > 0;
    const auto interval = std::chrono::milliseconds(static_cast<long long>(options.check_seconds * 1000));
    auto next_check = Clock::now() + interval;
    while (!watch.stopped) {
        watch.PauseAndPrint(checking ? MillisecondsUntil(next_check) : -1);
        if (!checking || Clock::now() < next_check || watch.stopped) continue;
        if (!BoardAnswers()) {
            if (!options.reconnect) {
                return output.Report(Failure::BoardLost, "lost the board on " + port + ": it does not answer",
                                     {{"port", port}});
            }
            Say("lost the board on " + port + "; waiting for it to come back");
            if (!WaitForBoard(watch, interval)) break;
            Say("the board is back on " + port);
        }
        next_check = Clock::now() + interval;
    }
    return EXIT_SUCCEEDED;
}

// The callbacks are registered before Connect, so no event of the session is missed.
class EventRegistration {
public:
    EventRegistration() {
        RegisterSystemAlarmCallBackFunction(OnAlarm);
        RegisterKeyCallBackFunction(OnSleepKey);
    }
    ~EventRegistration() {
        RegisterKeyCallBackFunction(nullptr);
        RegisterSystemAlarmCallBackFunction(nullptr);
    }
    EventRegistration(const EventRegistration&) = delete;
    EventRegistration& operator=(const EventRegistration&) = delete;
};

// The stop signals are taken before the library starts its threads, which
// inherit their block.
int Monitor(const CommandOutput& output, const MonitorOptions& options) {
    if (!Hub().wake.Valid()) {
        return output.Report(Failure::RequestFailed, "cannot create the wake that carries events to the main thread");
    }
    const vrx::runtime::StopSignals stops;
    if (!stops.Valid()) {
        return output.Report(Failure::RequestFailed,
                             std::string("cannot take the stop signals: ") + std::strerror(stops.Error()));
    }
    EventRegistration registration;
    Watch watch{output, stops};
    return RunConnected(output, [&] { return WatchEvents(watch, options); });
}

}  // namespace

void SetUpMonitor(CLI::App& monitor, CommandContext context) {
    auto options = std::make_shared<MonitorOptions>();
    monitor
        .add_option("--check-interval", options->check_seconds,
                     "check every SECONDS that the board still answers (default 5; 0: never)")
        ->option_text("SECONDS")
        ->check(CLI::NonNegativeNumber);
    monitor.add_flag("--reconnect", options->reconnect,
                      "when the board is lost, wait for it to come back instead of ending");
    WhenChosen(monitor, context, [options](const CommandOutput& output) { return Monitor(output, *options); });
}

}  // namespace vrxctl
