#include "doctor_checks.h"

#include <VRX4620.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <variant>

#include "board_config.h"
#include "board_names.h"
#include "device_session.h"
#include "library_environment.h"
#include "port_diagnosis.h"
#include "service_client.h"
#include "settings_table.h"
#include "text_parsing.h"
#include "toml_guard.h"

namespace vrxctl {
namespace {

namespace fs = std::filesystem;
using enum CheckStatus;

constexpr std::array SERVICE_UNIT_FILES{"/etc/systemd/system/vrx4620d.service", "/lib/systemd/system/vrx4620d.service",
                                        "/usr/lib/systemd/system/vrx4620d.service"};
constexpr std::string_view UDEV_DATA = "/run/udev/data";
constexpr std::string_view MODEM_MANAGER = "ModemManager";
// Time the computer needs to shut down between the service's action and the
// board cutting the power.
constexpr int SHUTDOWN_MARGIN_SECONDS = 60;
// Pseudo-terminal devices (the simulated board's) have these major numbers.
constexpr unsigned FIRST_PTY_MAJOR = 136;
constexpr unsigned LAST_PTY_MAJOR = 143;

std::string DeviceNumbers(const struct stat& status) {
    return std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
}

bool IsPseudoTerminal(const struct stat& status) {
    return major(status.st_rdev) >= FIRST_PTY_MAJOR && major(status.st_rdev) <= LAST_PTY_MAJOR;
}

// "what happened; what to do", as a failed check.
Check FromMessage(std::string name, const std::string& message) {
    const std::size_t split = message.find("; ");
    if (split == std::string::npos) return {std::move(name), Fail, message, {}};
    return {std::move(name), Fail, message.substr(0, split), message.substr(split + 2)};
}

Check FromDiagnosis(std::string name, const PortDiagnosis& diagnosis) { return FromMessage(std::move(name), diagnosis.message); }

// ---- the port --------------------------------------------------------------

Check PortKind(const std::string& port, const struct stat& status) {
    if (IsPseudoTerminal(status)) {
        return {"port", Warning,
                port + " is a pseudo-terminal (" + DeviceNumbers(status) + "), as a simulated board's is, not a serial port",
                "on a vehicle, name the board's serial port (/dev/ttyS4) with --port or VRX4620_PORT"};
    }
    return {"port", Ok, port + " is a serial device (" + DeviceNumbers(status) + ")", {}};
}

bool InGroupNow(gid_t group) {
    if (getegid() == group) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(count, 0), group) != groups.begin() + std::max(count, 0);
}

// Listed as a member in the group database, though this login may predate it.
bool ListedInGroup(gid_t group) {
    const struct passwd* user = getpwuid(geteuid());
    const struct group* entry = getgrgid(group);
    if (user == nullptr || entry == nullptr) return false;
    if (user->pw_gid == group) return true;
    for (char** member = entry->gr_mem; *member != nullptr; ++member) {
        if (std::strcmp(*member, user->pw_name) == 0) return true;
    }
    return false;
}

Check GroupCheck(const std::string& port, const struct stat& status) {
    const std::string group = GroupName(status.st_gid);
    const std::string its_group = port + " belongs to group '" + group + "'";
    const std::string add = "sudo usermod -aG " + group + " $USER, then log in again";
    if (geteuid() == 0) return {"group", Ok, its_group + "; you are root", {}};
    if (status.st_uid == geteuid()) return {"group", Ok, its_group + " and to you", {}};
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return {"group", Fail, its_group + ", which may not read and write it",
                "a udev rule that gives the port GROUP=\"dialout\", MODE=\"0660\""};
    }
    if (InGroupNow(status.st_gid)) return {"group", Ok, its_group + ", and you are in it", {}};
    if (ListedInGroup(status.st_gid)) {
        return {"group", Fail, its_group + "; you were added to it after this login began", "log out and in again"};
    }
    return {"group", Fail, its_group + ", and you are not in it", add};
}

// The service holding the port is as it should be; anyone else is not.
Check HolderCheck(const std::string& port, const PortDiagnosis& in_use) {
    const PortHolder holder = FindPortHolder(port);
    if (holder.name == SERVICE_NAME) {
        return {"holder", Ok, port + " is held by the service, process " + holder.Text() +
                                  ", as it should be: the programs reach the board through its socket", {}};
    }
    return FromDiagnosis("holder", in_use);
}

// ---- ModemManager ------------------------------------------------------------------

bool ProcessRuns(std::string_view name) {
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        std::ifstream comm(process.path() / "comm");
        std::string command;
        if (std::getline(comm, command) && command == name) return true;
    }
    return false;
}

// The udev property, as udev keeps it for the device ("E:KEY=VALUE" lines).
std::optional<std::string> UdevProperty(const struct stat& status, std::string_view key) {
    std::ifstream data(std::string(UDEV_DATA) + "/c" + DeviceNumbers(status));
    const std::string prefix = "E:" + std::string(key) + "=";
    for (std::string line; std::getline(data, line);) {
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    return std::nullopt;
}

Check ModemManagerCheck(const std::string& port, const struct stat& status) {
    const std::string name = "modem-manager";
    if (!ProcessRuns(MODEM_MANAGER)) return {name, Ok, "ModemManager is not running", {}};
    if (IsPseudoTerminal(status)) return {name, Ok, "ModemManager runs; it does not probe pseudo-terminals", {}};
    const std::string rule =
        "a udev rule for the port with ENV{ID_MM_DEVICE_IGNORE}=\"1\", then sudo udevadm trigger " + port;
    if (!fs::is_directory(UDEV_DATA)) {
        return {name, Warning, "ModemManager runs, and without udev's database (" + std::string(UDEV_DATA) +
                                   ") it cannot be told whether it would probe " + port, rule};
    }
    if (UdevProperty(status, "ID_MM_DEVICE_IGNORE") == "1") {
        return {name, Ok, "ModemManager runs, and " + port + " carries ID_MM_DEVICE_IGNORE=1", {}};
    }
    return {name, Warning,
            "ModemManager runs and may probe " + port + ", sending it AT commands and holding it meanwhile", rule};
}

// ---- the service ------------------------------------------------------------------

bool ServiceInstalled() {
    return std::ranges::any_of(SERVICE_UNIT_FILES, [](const char* path) { return fs::exists(path); });
}

// What its control socket's "status" says of the port and the board.
Check ServiceStatusCheck(const std::string& socket, const Json& status) {
    const std::string runs = "the service runs (process " + std::to_string(status.value("pid", 0LL)) + ", socket " +
                             socket + ")";
    const std::string port = status.value("port", std::string("?"));
    if (!status.value("port_open", false)) {
        return {"service", Fail, runs + ", but it cannot open " + port + "; it keeps trying",
                "see why: journalctl -u vrx4620d; the checks of the port above name what stands in the way"};
    }
    if (!status.value("board_answering", false)) {
        return {"service", Fail, runs + " and holds " + port + ", but the board does not answer it",
                "check that the board has power and its cable is in; journalctl -u vrx4620d tells more"};
    }
    return {"service", Ok,
            runs + ", holds " + port + ", the board answers; clients: " + ClientsText(status.value("clients", Json::array())),
            {}};
}

}  // namespace

ServiceFinding FindService(const std::string& socket) {
    struct stat status {};
    if (stat(socket.c_str(), &status) != 0) {
        if (ServiceInstalled()) {
            return {{"service", Warning, std::string(SERVICE_NAME) + " is installed but not running (no socket " + socket + ")",
                     "sudo systemctl enable --now vrx4620d; journalctl -u vrx4620d tells why it stopped"}, {}};
        }
        return {{"service", Warning,
                 "no service is installed (no socket " + socket + "): each program opens the port itself, one at a time",
                 "install vrx4620d to share the board between programs and keep its power policy"}, {}};
    }
    if (!S_ISSOCK(status.st_mode)) {
        return {{"service", Fail, socket + " is not a socket", "remove it, then sudo systemctl restart vrx4620d"}, {}};
    }
    auto answer = AskService(ControlSocketFor(socket), "status");
    if (const auto* failure = std::get_if<ServiceFailure>(&answer)) return {FromMessage("service", failure->message), {}};
    Json& answered = std::get<Json>(answer);
    try {
        return {ServiceStatusCheck(socket, answered), std::move(answered)};
    } catch (const Json::exception& wrong) {
        return {{"service", Fail, "the service's status on " + ControlSocketFor(socket) + " is not as expected: " + wrong.what(),
                 "install vrx4620ctl and vrx4620d of one version"}, {}};
    }
}

namespace {

// ---- the board ------------------------------------------------------------------

Check BiosCheck() {
    constexpr unsigned CAPACITY = 1000;
    std::array<char, CAPACITY> version{};
    const std::string fix = geteuid() == 0 ? "this computer offers no SMBIOS table (a virtual machine or container?); "
                                             "name a copy of one with VRX4620_SMBIOS_PATH"
                                           : "run as root (the SMBIOS table is readable by root only), or name a "
                                             "copy of it with VRX4620_SMBIOS_PATH";
    if (!Get_BIOS_Version(version.data(), CAPACITY)) {
        return {"bios", Warning, "the BIOS version cannot be read from the SMBIOS table", fix};
    }
    if (version[0] == '\0') return {"bios", Warning, "the SMBIOS table holds no BIOS version", {}};
    return {"bios", Ok, "BIOS version " + std::string(version.data()), {}};
}

struct IgnitionDelay {
    int seconds = DEFAULT_IGNITION_OFF_DELAY_SECONDS;
    std::string source{};
    std::string problem{};  // the configuration could not be read
};

IgnitionDelay ServiceIgnitionDelay(const std::string& config) {
    IgnitionDelay delay{.source = "the service's default"};
    if (!fs::exists(config)) return delay;
    delay.source = config;
    std::ifstream in(config, std::ios::binary);
    if (!in) {
        delay.problem = std::strerror(errno);
        return delay;
    }
    const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (const std::optional<TomlTextProblem> unparsable = FindUnparsableCharacter(contents)) {
        delay.problem = std::string("line ").append(std::to_string(unparsable->line)).append(": ");
        delay.problem.append(unparsable->reason);
        return delay;
    }
    try {
        const toml::table table = toml::parse(contents, config);
        const toml::node_view value = table["ignition_off_delay"];
        if (!value) return delay;
        std::optional<int> seconds;
        if (const auto* number = value.as_integer()) seconds = static_cast<int>(number->get());
        if (const auto* text = value.as_string()) seconds = ParseDurationSeconds(text->get());
        if (seconds && *seconds >= 0) {
            delay.seconds = *seconds;
        } else {
            delay.problem = "its ignition_off_delay is not a number of seconds";
        }
    } catch (const toml::parse_error& error) {
        delay.problem = std::string(error.description());
    }
    return delay;
}

std::string ShortestDelayAtLeast(int seconds) {
    for (const TimerChoice& timer : POWER_OFF_TIMERS) {
        if (timer.seconds >= seconds) return ShortDuration(timer.seconds);
    }
    return ShortDuration(POWER_OFF_TIMERS.back().seconds);
}

Check DelayOffCheck(const std::string& config) {
    const std::string name = "power-off-delay";
    const IgnitionDelay service = ServiceIgnitionDelay(config);
    if (!service.problem.empty()) {
        return {name, Warning, "the service's configuration " + config + " cannot be read: " + service.problem,
                "mend it: vrx4620d refuses to start with it"};
    }
    const Setting& delay = *FindSetting(name);
    Reading reading = ReadSetting(delay);
    if (reading.result != DEV_OK) {
        return {name, Fail, "the delay-off timer cannot be read: " + ResultText(reading.result), {}};
    }
    const std::string acts = "the service acts " + std::to_string(service.seconds) + " s after ignition off (" +
                             service.source + ")";
    const std::string set = "vrx4620ctl set power-off-delay " + ShortestDelayAtLeast(service.seconds + SHUTDOWN_MARGIN_SECONDS);
    if (reading.values[1] == 0) {
        return {name, Warning, "the board's delay-off timer is disabled; " + acts,
                set + ", for the board to cut the power once the computer is down"};
    }
    const int cut = POWER_OFF_TIMERS[static_cast<std::size_t>(reading.values[0]) % POWER_OFF_TIMERS.size()].seconds;
    const std::string cuts = "the board cuts the power " + TimerText(POWER_OFF_TIMERS, reading.values[0]) +
                             " after ignition off; " + acts;
    if (cut <= service.seconds) return {name, Fail, cuts + ", too late", set};
    if (cut < service.seconds + SHUTDOWN_MARGIN_SECONDS) {
        return {name, Warning, cuts + ", which leaves the computer less than a minute to shut down", set};
    }
    return {name, Ok, cuts, {}};
}

// The service's supply_floor_mv; 0 (none) when its configuration names none.
std::optional<long long> ServiceSupplyFloor(const std::string& config, std::string& problem) {
    if (!fs::exists(config)) return 0;
    try {
        const toml::table table = toml::parse_file(config);
        const toml::node_view value = table["supply_floor_mv"];
        if (!value) return 0;
        if (const auto* number = value.as_integer()) return number->get();
        problem = "its supply_floor_mv is not a whole number of millivolts";
    } catch (const toml::parse_error& error) {
        problem = std::string(error.description());
    }
    return std::nullopt;
}

// The service refuses to start with a floor the MCU's own low-battery
// shutdown would always beat; the same check, before it does.
std::optional<Check> SupplyFloorCheck(const std::string& config) {
    const std::string name = "supply-floor";
    std::string problem;
    const std::optional<long long> floor = ServiceSupplyFloor(config, problem);
    if (!floor) return Check{name, Warning, "the service's configuration " + config + " cannot be read: " + problem, {}};
    if (*floor <= 0) return std::nullopt;
    std::vector<int> values;
    for (const char* setting : {"low-battery", "power-type", "supply-voltage"}) {
        const Reading reading = ReadSetting(*FindSetting(setting));
        if (reading.result != DEV_OK) {
            return Check{name, Fail, std::string("the board's ") + setting + " cannot be read: " + ResultText(reading.result), {}};
        }
        values.push_back(reading.values[0]);
    }
    const std::optional<LowBatteryShutdown> shutdown = LowBatteryShutdownFor(values[0], values[1], values[2]);
    if (!shutdown) {
        return Check{name, Warning, "the board's low-battery option and power type name no shutdown voltage", {}};
    }
    const int millivolts = static_cast<int>(*floor);
    if (const std::optional<std::string> refused = SupplyFloorProblem(millivolts, *shutdown)) {
        return Check{name, Fail, "the service's supply_floor_mv (" + config + ") " + *refused,
                     "raise supply_floor_mv above " + std::to_string(shutdown->decivolts * 100) +
                         ", or lower the MCU's shutdown: vrx4620ctl set low-battery OPTION; vrx4620d refuses to start "
                         "until then"};
    }
    return Check{name, Ok, "the service powers off below " + MillivoltText(millivolts) + " (" + config +
                               "), above the MCU's low-battery shutdown at " + shutdown->text, {}};
}

void PortChecks(const std::string& port, bool connected, std::vector<Check>& checks) {
    const PortDiagnosis diagnosis = connected ? PortDiagnosis{} : DiagnosePort(port);
    struct stat status {};
    const bool device = stat(port.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
    if (!device || (!connected && diagnosis.failure == Failure::NotSerialDevice)) {
        checks.push_back(connected ? Check{"port", Ok, port + " is open to the board", {}}
                                   : FromDiagnosis("port", diagnosis));
        return;
    }
    checks.push_back(PortKind(port, status));
    checks.push_back(GroupCheck(port, status));
    if (connected) {
        checks.push_back({"holder", Ok, "no other program holds " + port, {}});
    } else if (diagnosis.failure == Failure::PortInUse) {
        checks.push_back(HolderCheck(port, diagnosis));
    } else if (checks.back().status != Fail) {
        checks.push_back(FromDiagnosis("open", diagnosis));
    }
    checks.push_back(ModemManagerCheck(port, status));
}

// What the link finds: the board, and the checks that need it. `where` says
// how the library reached it.
void BoardChecks(const DoctorSettings& settings, const std::string& where, std::vector<Check>& checks) {
    if (!BoardAnswers()) {
        checks.push_back({"board", Fail, "the board does not answer " + where,
                          "check that the board has power and its cable is in, and that " + settings.port +
                              " is its port"});
        return;
    }
    const SettingsReading identity = ReadBoardSettings(IdentitySettings());
    if (identity.failure) {
        checks.push_back({"board", Fail,
                          "the board answers " + where + ", but its " + std::string(identity.failure->setting->label) +
                              " cannot be read: " + ResultText(identity.failure->result),
                          "check the cable; vrx4620ctl --trace info shows the bytes on the line"});
        return;
    }
    checks.push_back({"board", Ok, "the board answers " + where + ": " + BoardIdentityText(identity.values), {}});
    checks.push_back(DelayOffCheck(settings.service_config));
    if (std::optional<Check> floor = SupplyFloorCheck(settings.service_config)) checks.push_back(std::move(*floor));
}

// While the service holds the port, the library reaches the board through
// the service's socket, as every program then does.
void BoardChecksThroughService(const DoctorSettings& settings, std::vector<Check>& checks) {
    const ScopedLibraryPort through(settings.service_socket);
    const DeviceSession session;
    const std::string where = "through the service's socket " + settings.service_socket;
    if (!session.Connected()) {
        checks.push_back({"board", Fail, "the board cannot be reached " + where + ": " + ResultText(session.ConnectResult()),
                          "journalctl -u vrx4620d tells what the service is doing"});
        return;
    }
    BoardChecks(settings, where, checks);
}

}  // namespace

std::string_view CheckStatusName(CheckStatus status) {
    switch (status) {
        case Ok: return "ok";
        case Warning: return "warning";
        case Fail: return "fail";
    }
    return "fail";
}

std::vector<Check> RunChecks(const DoctorSettings& settings) {
    std::vector<Check> checks;
    ServiceFinding service = FindService(settings.service_socket);
    if (IsSocket(settings.port.c_str())) {
        // The library goes through the service: the serial port is the one
        // the service holds.
        const std::string held = service.status.value("port", std::string());
        if (!held.empty()) PortChecks(held, false, checks);
        checks.push_back(std::move(service.check));
        if (!service.status.empty()) BoardChecksThroughService(settings, checks);
        checks.push_back(BiosCheck());
        return checks;
    }
    bool held_by_service = false;
    {
        // Opened first, as the library opens it: what refuses the library is
        // what the port checks look into.
        const DeviceSession session;
        PortChecks(settings.port, session.Connected(), checks);
        checks.push_back(service.check);
        if (session.Connected()) {
            BoardChecks(settings, "on " + settings.port, checks);
        } else {
            held_by_service = !service.status.empty() && FindPortHolder(settings.port).name == SERVICE_NAME;
        }
    }
    if (held_by_service) BoardChecksThroughService(settings, checks);
    checks.push_back(BiosCheck());
    return checks;
}

}  // namespace vrxctl
