// vrx4620d: the board service. It owns the MCU's serial port and serves it to
// every program on the machine through a Unix socket that speaks the serial
// line's own frames, and it carries out the vehicle's power policy.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "broker.h"
#include "bus_api.h"
#include "control_socket.h"
#include "fleet_telemetry.h"
#include "power_policy.h"
#include "profile_keeper.h"
#include "platform/service_socket.h"
#include "service_config.h"
#include "service_log.h"
#include "service_state.h"
#include "stop_signals.h"

namespace {

constexpr const char* DEFAULT_CONFIG = vrxd::DEFAULT_CONFIG_PATH;

struct Options {
    std::string port;
    std::string socket_path = vrx::platform::DEFAULT_SERVICE_SOCKET;
    std::optional<std::string> config;
};

std::optional<int> ParseCommandLine(int argc, char** argv, Options& options) {
    CLI::App app("The VRX4620 board service: shares the MCU's serial port through a Unix socket and carries out the "
                 "power policy.",
                 "vrx4620d");
    app.add_option("--port", options.port, "serial device of the board (default VRX4620_PORT, else /dev/ttyS4)")
        ->option_text("DEV");
    app.add_option("--socket", options.socket_path, "where clients connect")
        ->option_text("PATH")
        ->capture_default_str();
    app.add_option("--config", options.config, std::string("configuration file (default ") + DEFAULT_CONFIG + ")")
        ->option_text("FILE");
    app.set_version_flag("--version", VRX4620D_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    return std::nullopt;
}

// The board's port as the library would choose it, but never a socket: the
// service must not end up talking to itself or to a second service.
std::optional<std::string> ChoosePort(const Options& options) {
    const std::string port = options.port.empty() ? vrx::platform::SerialDevicePath() : options.port;
    if (vrx::platform::IsSocket(port.c_str())) {
        vrxd::LogLine("%s is a socket, not the board's serial port; the service does not serve another service",
                      port.c_str());
        return std::nullopt;
    }
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto exit_code = ParseCommandLine(argc, argv, options)) return *exit_code;
    const auto port = ChoosePort(options);
    if (!port) return 1;

    // SIGTERM and SIGINT start the stop; taken here, before any thread
    // starts, so that every thread inherits their block and only the
    // broker's loop sees them.
    const vrx::runtime::StopSignals stop_signals;
    // A client gone while it is written to is an error of that write, not
    // the service's end.
    std::signal(SIGPIPE, SIG_IGN);
    vrxd::ServiceState state;
    vrxd::Broker broker({*port, options.socket_path}, state);
    if (!broker.Listen()) return 1;
    // Made now, as the board socket was, before any thread starts (its mode
    // comes through the umask); served once the policy runs. Without it the
    // board is still served.
    vrxd::ListeningSocket control_socket;
    control_socket.Listen(vrxctl::ControlSocketFor(options.socket_path));

    // The policy uses the board through the library, in this process, as a
    // client of the socket just made.
    ::setenv("VRX4620_PORT", options.socket_path.c_str(), 1);

    const vrxd::ConfigLoad load = vrxd::LoadServiceConfig(
        options.config.value_or(DEFAULT_CONFIG), options.config ? vrxd::ConfigFile::Required : vrxd::ConfigFile::Optional);
    if (!load.config) {
        vrxd::LogLine("configuration refused: %s", load.error.c_str());
        return 1;
    }
    if (load.from_defaults) vrxd::LogLine("%s does not exist: the policy's defaults apply", DEFAULT_CONFIG);
    std::optional<vrxctl::SettingsFile> profile_file;
    if (!load.config->profile.empty()) {
        std::string profile_error;
        profile_file = vrxd::ReadProfile(load.config->profile, profile_error);
        if (!profile_file) {
            vrxd::LogLine("profile refused: %s", profile_error.c_str());
            return 1;
        }
    }
    std::string policy_error;
    // The fleet hears of every event the policy records, from the first on;
    // it outlives the policy, whose thread calls it.
    vrxd::FleetTelemetry telemetry(*load.config, state);
    auto policy = std::make_unique<vrxd::PowerPolicy>(*load.config, vrxd::PolicyLog());
    std::string telemetry_error;
    // The state message's pending action and keep-awake holders, read on the reader's thread.
    telemetry.SetPolicySource([&policy] { return policy->Status(); });
    if (!telemetry.Prepare(policy->Record(), policy->Reader(), telemetry_error)) {
        vrxd::LogLine("the fleet telemetry cannot start: %s", telemetry_error.c_str());
        return 1;
    }
    // The D-Bus API hears the record and the reader from their first entry
    // and reading; it is stopped before the profile it may hold.
    vrxd::BusApi bus({state, policy->Record(), policy->Reader(), [&policy] { return policy->Status(); }},
                     vrxd::PolicyLog());
    // Served from here until the broker goes, after every user of the board
    // in this process: each is answered from its first request to its last,
    // also when the start fails below or the service stops.
    if (!broker.Serve(stop_signals)) return 1;
    if (!policy->Start(policy_error)) {
        vrxd::LogLine("the power policy cannot start: %s", policy_error.c_str());
        return 1;
    }
    if (!telemetry.Start(telemetry_error)) {
        vrxd::LogLine("the fleet telemetry cannot start: %s", telemetry_error.c_str());
        return 1;
    }
    // On the library the policy has connected; stopped before the policy.
    std::unique_ptr<vrxd::ProfileKeeper> profile;
    if (profile_file) {
        profile = std::make_unique<vrxd::ProfileKeeper>(std::move(*profile_file), load.config->profile_check_interval,
                                                        state, policy->Record(), vrxd::PolicyLog());
        if (std::string profile_error; !profile->Start(profile_error)) {
            vrxd::LogLine("the profile cannot be kept applied: %s", profile_error.c_str());
            return 1;
        }
    }

    bus.Start(profile.get());

    // Stopped before the policy whose record it reads and the profile it holds.
    const vrxd::ControlServer control(control_socket, {state, policy->Record(),
                                                       [&telemetry] { return telemetry.Link(); }, options.socket_path,
                                                       profile.get(), [&policy] { return policy->Status(); }});

    const int exit_code = broker.WaitForStop();
    bus.Stop();
    telemetry.Stop();
    // A configuration the board refused (the policy's own stop) fails the start.
    return policy->Refused() ? 1 : exit_code;
}
