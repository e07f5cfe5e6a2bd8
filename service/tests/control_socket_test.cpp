// The control socket and vrx4620ctl service status against a real vrx4620d
// process, serving the simulated board, with a fake logind on a private bus.
#include <gtest/gtest.h>

#include <VRX4620.h>
#include <console.h>
#include <simulated_board.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "json_schema.h"
#include "process_support.h"
#include "service_config.h"
#include "tool_process.h"

namespace {

using nlohmann::json;
using vrxdtest::WaitUntil;

constexpr int EXIT_PORT_IN_USE = 6;
constexpr int EXIT_SERVICE_NOT_RUNNING = 11;

// A connection to a Unix socket, or -1.
class Connection {
public:
    explicit Connection(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Open() const { return m_fd >= 0; }
    void Send(const std::string& bytes) const { ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // The next line, or "" when the service closed the connection first.
    std::string Line() {
        std::size_t end;
        while ((end = m_pending.find('\n')) == std::string::npos) {
            char buffer[4096];
            const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (count <= 0) return {};
            m_pending.append(buffer, static_cast<std::size_t>(count));
        }
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        return line;
    }

private:
    int m_fd;
    std::string m_pending;
};

class ServiceWithControlSocket : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ASSERT_TRUE(m_bus.Ready());
        vrxdtest::WriteFile(ConfigFile(), "sleep_key = \"suspend\"\nignition_off = \"ignore\"\n"
                                          "hook_dir = \"" + m_folder + "/event.d\"\n" + MoreConfig());
        m_service = std::make_unique<vrxdtest::ChildProcess>(std::vector<std::string>{
            VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", BoardSocket(), "--config",
            ConfigFile()});
        ASSERT_TRUE(WaitUntil([&] { return Connection(ControlSocket()).Open(); }, vrxdtest::GUARD))
            << m_service->Output().Text();
    }
    void TearDown() override {
        m_service.reset();
        vrxdtest::RemoveTree(m_folder);
    }

    virtual std::string MoreConfig() const { return ""; }
    std::string BoardSocket() const { return m_folder + "/board.sock"; }
    std::string ControlSocket() const { return m_folder + "/control.sock"; }
    std::string ConfigFile() const { return m_folder + "/vrx4620d.toml"; }

    json Ask(const std::string& request) {
        Connection control(ControlSocket());
        control.Send(request + "\n");
        return json::parse(control.Line(), nullptr, false);
    }
    bool BoardAnswering() { return Ask("status").value("board_answering", false); }

    void Console(const std::string& line) { vrxsim::RunConsoleLine(m_board, line); }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{}};
    vrxdtest::PrivateBus m_bus;
    std::string m_folder = vrxdtest::MakeTemporaryDirectory();
    std::unique_ptr<vrxdtest::ChildProcess> m_service;
};

TEST_F(ServiceWithControlSocket, HasTheBoardSocketsGroupAndMode) {
    struct stat board {};
    struct stat control {};
    ASSERT_EQ(::stat(BoardSocket().c_str(), &board), 0);
    ASSERT_EQ(::stat(ControlSocket().c_str(), &control), 0);
    EXPECT_TRUE(S_ISSOCK(control.st_mode));
    EXPECT_EQ(control.st_gid, board.st_gid);
    EXPECT_EQ(control.st_mode & 07777, board.st_mode & 07777);
    EXPECT_EQ(control.st_mode & 0007, 0u) << "others must not reach it";
}

// One line in, one line out, as often as the client likes; a request line
// may end in CR LF and carry spaces; what is not a request is refused with
// the list; a line longer than any request ends the connection.
TEST_F(ServiceWithControlSocket, AnswersEachLineWithOneJsonLine) {
    Connection control(ControlSocket());
    control.Send("status\n  status \r\nstat\n");
    const json first = json::parse(control.Line(), nullptr, false);
    const json second = json::parse(control.Line(), nullptr, false);
    const json refused = json::parse(control.Line(), nullptr, false);
    EXPECT_EQ(first["port"], m_board.PortPath());
    EXPECT_EQ(second["socket"], BoardSocket());
    EXPECT_EQ(refused["error"]["message"], "unknown request 'stat'; the requests: status, history, hold, release") << refused;

    control.Send(std::string(300, 'x'));
    EXPECT_EQ(control.Line(), "") << "the connection stays open after an overlong line";
    EXPECT_TRUE(Connection(ControlSocket()).Open()) << "the service stopped serving the control socket";
}

// The broker's state and the policy's record, as they change: a library
// client in this process shows with its process id; the sleep key shows as an
// event, and the suspend the policy asked logind for as an action.
TEST_F(ServiceWithControlSocket, StatusShowsClientsEventsAndActions) {
    ASSERT_TRUE(WaitUntil([&] { return BoardAnswering(); }, vrxdtest::GUARD));
    ::setenv("VRX4620_PORT", BoardSocket().c_str(), 1);
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    ASSERT_EQ(Connect(), DEV_OK);
    int version = 0;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    Console("key");
    ASSERT_GE(m_bus.Logind().WaitFor("suspended"), 0) << m_service->Output().Text();

    json status;
    ASSERT_TRUE(WaitUntil([&] {
        status = Ask("status");
        return !status["last_actions"].empty();
    }, vrxdtest::GUARD)) << status;
    Disconnect();
    EXPECT_EQ(status["port"], m_board.PortPath());
    EXPECT_TRUE(status["port_open"]);
    EXPECT_TRUE(status["board_answering"]);
    EXPECT_GE(status["requests"]["answered"].get<int>(), 1);
    bool seen_here = false;
    for (const json& client : status["clients"]) seen_here |= client["pid"] == ::getpid();
    EXPECT_TRUE(seen_here) << status["clients"];
    ASSERT_FALSE(status["last_events"].empty());
    EXPECT_EQ(status["last_events"].back()["text"], "Sleep Key") << status;
    EXPECT_NE(status["last_actions"].back()["text"].get<std::string>().find("suspend"), std::string::npos) << status;
}

// vrx4620ctl service status, plain and --json (against the tool's schema),
// through the socket VRX4620_PORT names; and the tool's port diagnosis names
// the service that holds the port, with the way through its socket.
TEST_F(ServiceWithControlSocket, VrxctlShowsTheStatusAndNamesTheServiceHoldingThePort) {
    ASSERT_TRUE(WaitUntil([&] { return BoardAnswering(); }, vrxdtest::GUARD));
    Console("key");
    ASSERT_TRUE(WaitUntil([&] { return !Ask("status")["last_actions"].empty(); }, vrxdtest::GUARD));

    const vrxctl_test::ToolResult text = vrxctl_test::RunTool({"--port", BoardSocket(), "service", "status"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    const std::vector<std::string> lines = {"vrx4620d:       running (process ",
                                            "port:           " + m_board.PortPath() + " (open)",
                                            "board:          answering", "Sleep Key", "last actions:\n  "};
    for (const std::string& expected : lines) {
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << " in:\n" << text.out;
    }

    const vrxctl_test::ToolResult shown = vrxctl_test::RunTool({"--json", "--port", BoardSocket(), "service", "status"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    const json status = json::parse(shown.out, nullptr, false);
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620CTL_SCHEMA_PATH);
    EXPECT_EQ(schema.Check(status), std::vector<std::string>{}) << shown.out;
    EXPECT_EQ(schema.Check(status, "/$defs/service_status"), std::vector<std::string>{}) << shown.out;
    EXPECT_EQ(status["control_socket"], ControlSocket());

    const vrxctl_test::ToolResult held = vrxctl_test::RunTool({"--json", "--port", m_board.PortPath(), "info"});
    EXPECT_EQ(held.exit_code, EXIT_PORT_IN_USE);
    const json error = json::parse(held.out, nullptr, false)["error"];
    const std::string message = error.value("message", "");
    EXPECT_NE(message.find("in use by the board service vrx4620d (process "), std::string::npos) << message;
    EXPECT_NE(message.find("--port " + BoardSocket()), std::string::npos) << message;
    EXPECT_EQ(error["service_socket"], BoardSocket());
}

// doctor on a healthy set-up with the real service holding the port: given
// the serial port or the service's socket, it finds the service holding the
// port and reaches the board through the socket, as every program then does.
TEST_F(ServiceWithControlSocket, DoctorReachesTheBoardThroughTheServiceHoldingThePort) {
    ASSERT_TRUE(WaitUntil([&] { return BoardAnswering(); }, vrxdtest::GUARD));
    ASSERT_EQ(vrxctl_test::RunTool({"--port", BoardSocket(), "set", "power-off-delay", "5m"}).exit_code, 0);
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620CTL_SCHEMA_PATH);
    for (const std::string& port : {m_board.PortPath(), BoardSocket()}) {
        SCOPED_TRACE(port);
        const vrxctl_test::ToolResult shown = vrxctl_test::RunTool(
            {"--json", "--port", port, "doctor", "--service-socket", BoardSocket(), "--service-config", ConfigFile()});
        EXPECT_EQ(shown.exit_code, 0) << shown.out << shown.err;
        const json report = json::parse(shown.out, nullptr, false);
        EXPECT_EQ(schema.Check(report, "/$defs/doctor"), std::vector<std::string>{}) << shown.out;
        std::map<std::string, json> checks;
        for (const json& check : report["checks"]) checks[check["check"].get<std::string>()] = check;
        checks.erase("bios");  // this computer's, not the set-up's
        for (const auto& [name, check] : checks) EXPECT_EQ(check["status"], name == "port" ? "warning" : "ok") << check;
        for (const char* name : {"port", "group", "holder", "modem-manager", "service", "board", "power-off-delay"}) {
            EXPECT_TRUE(checks.contains(name)) << name << " in " << shown.out;
        }
        const std::string holder = checks["holder"].value("message", "");
        EXPECT_NE(holder.find("held by the service, process "), std::string::npos) << holder;
        const std::string service = checks["service"].value("message", "");
        EXPECT_NE(service.find("holds " + m_board.PortPath() + ", the board answers"), std::string::npos) << service;
        const std::string board = checks["board"].value("message", "");
        EXPECT_NE(board.find("the board answers through the service's socket " + BoardSocket() + ": "),
                  std::string::npos) << board;
    }
}

// The service keeps a profile applied: Bluetooth and GPS off, where the
// simulated board starts with both on; it checks five times a second.
class ServiceKeepingAProfile : public ServiceWithControlSocket {
protected:
    std::string MoreConfig() const override {
        vrxdtest::WriteFile(ProfileFile(), "bluetooth = \"off\"\ngps = \"off\"\n");
        return "profile = \"" + ProfileFile() + "\"\nprofile_check_interval = 0.2\n";
    }
    std::string ProfileFile() const { return m_folder + "/profile.toml"; }
    const vrxdtest::LineBook& Log() const { return m_service->Output(); }
    std::string Tool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--port", BoardSocket()});
        const vrxctl_test::ToolResult result = vrxctl_test::RunTool(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        return result.out;
    }
    std::string Board(const std::string& setting) { return Tool({"get", "--value", setting}); }
};

constexpr const char* GPS_CORRECTED = "profile: gps on -> off, corrected";

// At the start each setting that differs is set back, logged and recorded as
// an event; so is a setting changed later, at the next check.
TEST_F(ServiceKeepingAProfile, AppliesItAtTheStartAndSetsBackADriftedSetting) {
    ASSERT_GE(Log().WaitFor("profile: bluetooth on -> off, corrected"), 0) << Log().Text();
    const int first = Log().WaitFor(GPS_CORRECTED);
    ASSERT_GE(first, 0) << Log().Text();
    EXPECT_EQ(Board("bluetooth"), "off\n");

    Tool({"set", "gps", "on"});
    ASSERT_GE(Log().WaitFor(GPS_CORRECTED, static_cast<std::size_t>(first) + 1), 0) << Log().Text();
    EXPECT_EQ(Board("gps"), "off\n");
    EXPECT_EQ(Board("bluetooth"), "off\n");

    const json status = json::parse(Tool({"--json", "service", "status"}), nullptr, false);
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620CTL_SCHEMA_PATH);
    EXPECT_EQ(schema.Check(status, "/$defs/service_status"), std::vector<std::string>{}) << status;
    EXPECT_EQ(status["profile"]["file"], ProfileFile());
    EXPECT_FALSE(status["profile"]["held"]);
    int corrections = 0;
    for (const json& event : status["last_events"]) corrections += event["text"] == GPS_CORRECTED;
    EXPECT_EQ(corrections, 2) << status["last_events"];
}

// A hold leaves a technician's change alone (the drift is reported, once,
// as not corrected) until release, which sets it back at once.
TEST_F(ServiceKeepingAProfile, HoldLeavesATechniciansChangeUntilRelease) {
    ASSERT_GE(Log().WaitFor(GPS_CORRECTED), 0) << Log().Text();
    EXPECT_NE(Tool({"service", "hold"}).find("vrx4620d holds off its profile " + ProfileFile()), std::string::npos);
    Tool({"set", "gps", "on"});
    const int reported = Log().WaitFor("profile: gps on -> off, held, not corrected");
    ASSERT_GE(reported, 0) << Log().Text();
    EXPECT_EQ(Board("gps"), "on\n");
    const std::string text_status = Tool({"service", "status"});
    EXPECT_NE(text_status.find("profile:        " + ProfileFile() + ", held"), std::string::npos) << text_status;

    const json released = json::parse(Tool({"--json", "service", "release"}), nullptr, false);
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620CTL_SCHEMA_PATH);
    EXPECT_EQ(schema.Check(released, "/$defs/service_hold"), std::vector<std::string>{}) << released;
    EXPECT_FALSE(released["profile"]["held"]);
    const int corrected = Log().WaitFor(GPS_CORRECTED, static_cast<std::size_t>(reported) + 1);
    ASSERT_GE(corrected, 0) << Log().Text();
    EXPECT_EQ(Board("gps"), "off\n");
    const std::vector<std::string> lines = Log().Lines();
    const auto held_reports = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("held, not corrected") != std::string::npos;
    });
    EXPECT_EQ(held_reports, 1) << Log().Text();
}

// Without a profile there is nothing to hold; a bad profile stops the start.
TEST_F(ServiceWithControlSocket, HoldWithoutAProfileIsRefused) {
    const vrxctl_test::ToolResult refused = vrxctl_test::RunTool({"--port", BoardSocket(), "service", "hold"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.err.find("no profile is kept applied"), std::string::npos) << refused.err;
    EXPECT_EQ(Ask("status")["profile"], json({{"file", nullptr}}));
}

TEST(ServiceProfile, ABadProfileStopsTheStartWithItsLine) {
    const std::string folder = vrxdtest::MakeTemporaryDirectory();
    vrxsim::SimulatedBoard board{vrxsim::Options{}};
    ASSERT_TRUE(board.Start());
    vrxdtest::WriteFile(folder + "/profile.toml", "gps = \"off\"\nfan-mod = \"smart\"\n");
    vrxdtest::WriteFile(folder + "/vrx4620d.toml", "profile = \"" + folder + "/profile.toml\"\n");
    vrxdtest::ChildProcess service({VRX4620D_PATH, "--port", board.PortPath(), "--socket", folder + "/board.sock",
                                    "--config", folder + "/vrx4620d.toml"});
    EXPECT_EQ(service.Wait(), 1);
    EXPECT_TRUE(service.Output().Has("profile refused: " + folder + "/profile.toml:2: unknown setting 'fan-mod'"))
        << service.Output().Text();
    vrxdtest::RemoveTree(folder);
}

// Without a service: no socket, or a socket left by one that died, is
// "not running", for service status and for a command given the socket.
TEST(ServiceNotRunning, IsItsOwnFailureWithItsExitStatus) {
    const std::string folder = vrxdtest::MakeTemporaryDirectory();
    for (const std::string name : {"/board.sock", "/control.sock"}) {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (folder + name).c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    const std::vector<std::vector<std::string>> runs = {
        {"--port", folder + "/missing/board.sock", "service", "status"},
        {"--port", folder + "/board.sock", "service", "status"},
        {"--port", folder + "/board.sock", "info"},
    };
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620CTL_SCHEMA_PATH);
    for (std::vector<std::string> run : runs) {
        SCOPED_TRACE(testing::PrintToString(run));
        const vrxctl_test::ToolResult text = vrxctl_test::RunTool(run);
        EXPECT_EQ(text.exit_code, EXIT_SERVICE_NOT_RUNNING);
        EXPECT_NE(text.err.find("the board service vrx4620d is not running"), std::string::npos) << text.err;
        run.insert(run.begin(), "--json");
        const vrxctl_test::ToolResult shown = vrxctl_test::RunTool(run);
        const json report = json::parse(shown.out, nullptr, false);
        EXPECT_EQ(report["error"]["name"], "service_not_running") << shown.out;
        EXPECT_EQ(schema.Check(report), std::vector<std::string>{}) << shown.out;
    }
    vrxdtest::RemoveTree(folder);
}

// The example configuration the package installs is one the service takes,
// with the values its comments promise.
TEST(ExampleConfiguration, LoadsWithItsValues) {
    const vrxd::ConfigLoad load = vrxd::LoadServiceConfig(VRX4620D_EXAMPLE_CONFIG);
    ASSERT_TRUE(load.config) << load.error;
    EXPECT_EQ(load.config->sleep_key, vrxd::Action::Suspend);
    EXPECT_EQ(load.config->ignition_off, vrxd::Action::PowerOff);
    EXPECT_EQ(load.config->ignition_off_delay.count(), 10);
    EXPECT_EQ(load.config->hook_dir, "/etc/vrx4620/event.d");
    EXPECT_EQ(load.config->alarms[1].action, vrxd::Action::PowerOff);  // low voltage
    EXPECT_EQ(load.config->alarms[1].delay.count(), 30);
    EXPECT_EQ(load.config->alarms[0].action, vrxd::Action::Log);  // over voltage: the default
}

}  // namespace

namespace {

// An alarm whose power-off waits long enough to be seen pending.
class ServiceWithAnAlarmRule : public ServiceWithControlSocket {
protected:
    std::string MoreConfig() const override {
        return "[alarms]\nlow_voltage = \"poweroff\"\nlow_voltage_delay = 600\n";
    }
};

// The pending power-off shows in the status (its deadline 600 s after the
// alarm) and in vrx4620ctl's, and the history lists the alarm and the
// decision, oldest first, after the service's start.
TEST_F(ServiceWithAnAlarmRule, StatusShowsThePendingActionAndTheHistoryItsDecision) {
    ASSERT_TRUE(WaitUntil([&] { return BoardAnswering(); }, vrxdtest::GUARD));
    ASSERT_TRUE(WaitUntil([&] { return Ask("status")["policy"]["ignition"] == true; }, vrxdtest::GUARD));
    const auto before = std::chrono::system_clock::now();
    Console("alarm 0x02");
    json policy;
    ASSERT_TRUE(WaitUntil([&] {
        policy = Ask("status")["policy"];
        return !policy["pending"].empty();
    }, vrxdtest::GUARD)) << policy;
    const json& pending = policy["pending"][0];
    EXPECT_EQ(pending["source"], "alarm low_voltage");
    EXPECT_EQ(pending["action"], "poweroff");
    EXPECT_EQ(pending["reason"], "the alarm Lower voltage");
    const auto deadline = std::chrono::system_clock::time_point(
        std::chrono::microseconds(pending["deadline_epoch_microseconds"].get<long long>()));
    EXPECT_GE(deadline, before + std::chrono::seconds(600));
    EXPECT_LE(deadline, std::chrono::system_clock::now() + std::chrono::seconds(600));
    EXPECT_GT(pending["seconds_left"].get<double>(), 500) << pending;
    EXPECT_EQ(policy["keep_awake"], json::array());

    const json entries = Ask("history")["entries"];
    std::vector<std::string> kinds;
    for (const json& entry : entries) kinds.push_back(entry["kind"].get<std::string>() + ": " + entry["text"].get<std::string>());
    ASSERT_GE(kinds.size(), 3u) << entries;
    EXPECT_EQ(kinds[0], "service: service start") << entries;
    EXPECT_EQ(kinds[kinds.size() - 2], "event: Lower voltage") << entries;
    EXPECT_EQ(entries.back()["kind"], "decision");
    EXPECT_EQ(entries.back()["reason"], "the alarm Lower voltage");
    EXPECT_EQ(entries.back()["text"].get<std::string>().rfind("scheduled: poweroff at ", 0), 0u) << entries;
    EXPECT_EQ(Ask("history 1")["entries"], json::array({entries.back()}));
    // Beyond the clock's range (the year 2262): later than every entry.
    EXPECT_EQ(Ask("history 1 9223372036854775807")["entries"], json::array());
    EXPECT_NE(Ask("history ten").value("error", json::object()).value("message", "").find("whole number"),
              std::string::npos);

    // vrx4620ctl service history: the same entries, the kind spelled out,
    // --limit and --since choosing among them; --json as its schema says.
    const vrxctl_test::ToolResult listed =
        vrxctl_test::RunTool({"--port", BoardSocket(), "service", "history", "--limit", "2"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("  event         Lower voltage\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  decision      scheduled: poweroff at "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("service start"), std::string::npos) << listed.out;
    const std::string alarm_time = entries[entries.size() - 2]["time"].get<std::string>();
    const vrxctl_test::ToolResult since =
        vrxctl_test::RunTool({"--json", "--port", BoardSocket(), "service", "history", "--since", alarm_time});
    EXPECT_EQ(since.exit_code, 0) << since.err;
    const json history = json::parse(since.out, nullptr, false);
    EXPECT_EQ(history["entries"], json::array({entries[entries.size() - 2], entries.back()})) << since.out;
    EXPECT_EQ(history["control_socket"], ControlSocket());
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620CTL_SCHEMA_PATH);
    EXPECT_EQ(schema.Check(history), std::vector<std::string>{}) << since.out;
    EXPECT_EQ(schema.Check(history, "/$defs/service_history"), std::vector<std::string>{}) << since.out;
    const vrxctl_test::ToolResult wrong =
        vrxctl_test::RunTool({"--port", BoardSocket(), "service", "history", "--since", "yesterday"});
    EXPECT_EQ(wrong.exit_code, 2) << wrong.err;

    const vrxctl_test::ToolResult text = vrxctl_test::RunTool({"--port", BoardSocket(), "service", "status"});
    EXPECT_NE(text.out.find("ignition:       on"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" left) for the alarm Lower voltage"), std::string::npos) << text.out;
    const vrxctl_test::ToolResult shown = vrxctl_test::RunTool({"--json", "--port", BoardSocket(), "service", "status"});
    EXPECT_EQ(schema.Check(json::parse(shown.out, nullptr, false)), std::vector<std::string>{}) << shown.out;
}

}  // namespace
