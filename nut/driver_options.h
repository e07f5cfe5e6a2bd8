// What the driver is told: the command line NUT's drivers share (upsdrvctl
// passes "-a NAME" and "-u USER"), its section of ups.conf, and the -x
// values, which win over the section's.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ups_conf.h"

namespace vrxnut {

enum class Mode { Serve, Help, Version, KillPower };
enum class Backgrounding { Default, Foreground, Background };

struct CommandLine {
    Mode mode = Mode::Serve;
    std::string name;  // -a: the section of ups.conf
    int debug = 0;     // -D, once per level
    Backgrounding backgrounding = Backgrounding::Default;
    std::string user;   // -u
    std::string group;  // -g
    std::optional<int> poll_interval;                           // -i seconds
    std::vector<std::pair<std::string, std::string>> settings;  // -x name=value
};

struct ParsedCommandLine {
    std::optional<CommandLine> line;
    std::string error;
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);
std::string UsageText();

// A driver variable of ups.conf or -x: what it means and its default.
struct DriverVariable {
    std::string_view name;
    std::string_view fallback;  // "" when it has none
    std::string_view meaning;
    bool number = false;  // seconds, a whole number
};

// Everything the driver needs to run, from the command line and ups.conf.
struct DriverSettings {
    std::string name;
    std::string port;
    std::chrono::seconds lead_time{120};
    std::chrono::seconds poll_interval{1};
    std::string user;   // to switch to when started as root; empty: stay
    std::string group;  // the socket's group; empty: the user's
    std::string state_path;
    std::vector<std::pair<std::string, std::string>> parameters;  // what driver.parameter.* shows
};

struct ParsedSettings {
    std::optional<DriverSettings> settings;
    std::string error;
};

// NUT_CONFPATH and NUT_STATEPATH, else Debian's /etc/nut and /run/nut.
std::string ConfPath();
std::string StatePath();

ParsedSettings ResolveSettings(const CommandLine& line, const UpsConf& conf);

// "vrx4620-NAME" in the state path: where upsd and upsdrvctl look.
std::string SocketPath(const DriverSettings& settings);
std::string PidPath(const DriverSettings& settings);

}  // namespace vrxnut
