#include "driver_options.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vrxnut {
namespace {

constexpr std::string_view DRIVER_NAME = "vrx4620";
constexpr std::string_view DEFAULT_USER = "nut";

// The driver's own variables, then those every NUT driver's section may hold
// for upsdrvctl, upsd and the other drivers, which this driver leaves alone.
constexpr std::array DRIVER_VARIABLES{
    DriverVariable{"port", "/run/vrx4620/board.sock", "the board service's socket, or the board's serial port"},
    DriverVariable{"lead_time", "120", "low battery this many seconds before the service powers off", true},
    DriverVariable{"pollinterval", "1", "seconds between two readings of the board", true},
    DriverVariable{"user", "", "the user to run as when started as root"},
    DriverVariable{"group", "", "the group of the driver's socket"},
    DriverVariable{"driver", "", "(upsdrvctl) the driver's name"},
    DriverVariable{"desc", "", "(upsd) a description"},
    DriverVariable{"sdorder", "", "(upsdrvctl) the order of shutdown"},
    DriverVariable{"nolock", "", "(other drivers) no port lock"},
    DriverVariable{"maxstartdelay", "", "(upsdrvctl) seconds to wait for the start"},
    DriverVariable{"synchronous", "", "(other drivers) blocking writes"},
    DriverVariable{"chroot", "", "(other drivers) a root to change to"},
};

const DriverVariable* FindVariable(std::string_view name) {
    const auto found = std::ranges::find(DRIVER_VARIABLES, name, &DriverVariable::name);
    return found == DRIVER_VARIABLES.end() ? nullptr : &*found;
}

std::optional<int> WholeSeconds(const std::string& text) {
    if (text.empty() || text.size() > 6 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

std::string EnvironmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::string UsageText() {
    std::string text =
        "usage: vrx4620 -a NAME [-D]... [-F|-B] [-u USER] [-g GROUP] [-i SECONDS] [-x VAR=VALUE]...\n"
        "       vrx4620 -a NAME -k | -h | -V\n"
        "Serves the VRX4620 board to upsd from section NAME of ups.conf.\n"
        "  -a NAME   the section of ups.conf\n"
        "  -D        debugging messages, in the foreground\n"
        "  -F, -B    stay in the foreground, go to the background\n"
        "  -u USER   the user to run as when started as root (default nut)\n"
        "  -g GROUP  the group of the driver's socket\n"
        "  -i SECS   seconds between two readings of the board\n"
        "  -x VAR=VALUE  a driver variable, over ups.conf's\n"
        "  -k        power off: the board and vrx4620d do it, so this does nothing\n"
        "  -V        the version\n"
        "Variables:\n";
    for (const DriverVariable& variable : DRIVER_VARIABLES) {
        text += "  " + std::string(variable.name) + ": " + std::string(variable.meaning);
        if (!variable.fallback.empty()) text += " (" + std::string(variable.fallback) + ")";
        text += "\n";
    }
    return text;
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    ::opterr = 0;
    ::optind = 1;
    for (int option; (option = ::getopt(argc, argv, "+a:DFBu:g:i:x:khVqd:r:")) != -1;) {
        const std::string argument = ::optarg != nullptr ? ::optarg : "";
        switch (option) {
            case 'a': line.name = argument; break;
            case 'D': ++line.debug; break;
            case 'q': break;  // the log's threshold: this driver logs every line it has
            case 'F': line.backgrounding = Backgrounding::Foreground; break;
            case 'B': line.backgrounding = Backgrounding::Background; break;
            case 'u': line.user = argument; break;
            case 'g': line.group = argument; break;
            case 'k': line.mode = Mode::KillPower; break;
            case 'h': line.mode = Mode::Help; break;
            case 'V': line.mode = Mode::Version; break;
            case 'i': {
                const std::optional<int> seconds = WholeSeconds(argument);
                if (!seconds || *seconds == 0) return {std::nullopt, "-i wants whole seconds above 0: " + argument};
                line.poll_interval = *seconds;
                break;
            }
            case 'x': {
                const std::size_t equals = argument.find('=');
                if (equals == std::string::npos || equals == 0) return {std::nullopt, "-x wants VAR=VALUE: " + argument};
                line.settings.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
                break;
            }
            case 'd': return {std::nullopt, "-d (dump and exit) is not offered: upsc shows the values"};
            case 'r': return {std::nullopt, "-r (chroot) is not offered: the driver needs the board service's socket"};
            default: return {std::nullopt, "unknown option -" + std::string(1, static_cast<char>(::optopt))};
        }
    }
    if (::optind < argc) return {std::nullopt, std::string("unexpected argument: ") + argv[::optind]};
    if (line.mode != Mode::Help && line.mode != Mode::Version && line.name.empty()) {
        return {std::nullopt, "-a NAME is needed: the section of ups.conf"};
    }
    return {std::move(line), {}};
}

std::string ConfPath() { return EnvironmentOr("NUT_CONFPATH", "/etc/nut"); }
std::string StatePath() { return EnvironmentOr("NUT_STATEPATH", "/run/nut"); }

ParsedSettings ResolveSettings(const CommandLine& line, const UpsConf& conf) {
    const UpsSection* section = conf.Section(line.name);
    if (section == nullptr) return {std::nullopt, "ups.conf has no section [" + line.name + "]"};
    ConfEntries entries = section->entries;
    entries.insert(entries.end(), line.settings.begin(), line.settings.end());
    for (const auto& [name, value] : entries) {
        const DriverVariable* variable = FindVariable(name);
        if (variable == nullptr) {
            return {std::nullopt, "'" + name + "' is not a variable of this driver (vrx4620 -h lists them)"};
        }
        if (variable->number && !WholeSeconds(value)) {
            return {std::nullopt, "'" + name + "' wants whole seconds: " + value};
        }
    }
    if (const std::optional<std::string> driver = Lookup(entries, "driver"); driver && *driver != DRIVER_NAME) {
        return {std::nullopt, "section [" + line.name + "] is for the driver " + *driver + ", not vrx4620"};
    }
    auto value = [&](std::string_view name) {
        if (std::optional<std::string> given = Lookup(entries, name)) return *given;
        return std::string(FindVariable(name)->fallback);
    };
    DriverSettings settings;
    settings.name = line.name;
    settings.port = value("port");
    settings.lead_time = std::chrono::seconds(std::stoi(value("lead_time")));
    const std::string poll = Lookup(entries, "pollinterval").value_or(
        Lookup(conf.globals, "pollinterval").value_or(value("pollinterval")));
    settings.poll_interval = std::chrono::seconds(line.poll_interval.value_or(WholeSeconds(poll).value_or(1)));
    if (settings.poll_interval.count() == 0) settings.poll_interval = std::chrono::seconds(1);
    // The command line, then the section, then the global settings.
    auto chosen = [&](const std::string& given, std::string_view name, std::string_view fallback) {
        if (!given.empty()) return given;
        return Lookup(entries, name).value_or(Lookup(conf.globals, name).value_or(std::string(fallback)));
    };
    settings.user = chosen(line.user, "user", DEFAULT_USER);
    settings.group = chosen(line.group, "group", "");
    settings.state_path = StatePath();
    settings.parameters = {{"port", settings.port},
                           {"lead_time", std::to_string(settings.lead_time.count())},
                           {"pollinterval", std::to_string(settings.poll_interval.count())}};
    return {std::move(settings), {}};
}

std::string SocketPath(const DriverSettings& settings) {
    return settings.state_path + "/" + std::string(DRIVER_NAME) + "-" + settings.name;
}

std::string PidPath(const DriverSettings& settings) { return SocketPath(settings) + ".pid"; }

}  // namespace vrxnut
