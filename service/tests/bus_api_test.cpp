// The service's D-Bus API with real bus clients (busctl, gdbus): vrx4620d
// against the simulated board, on a private dbus-daemon whose configuration
// is a system bus's (nothing allowed but what the service's bus policy
// allows, which the test includes with its own user in the service's place),
// with a fake polkit authority on it that answers as the test says.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "board.h"
#include "console.h"
#include "process_support.h"
#include "protocol.h"
#include "simulated_board.h"

namespace {

using namespace std::chrono_literals;
using vrxdtest::ChildProcess;

constexpr const char* NAME = "io.vrx4620.Board1";
constexpr const char* BOARD = "/io/vrx4620/Board1";
constexpr const char* POLICY = "/io/vrx4620/Policy1";

std::string UserName() {
    const passwd* user = ::getpwuid(::getuid());
    return user ? user->pw_name : "root";
}

// A system bus's default policy: only the bus itself may be called, and the
// fakes' names owned; the service's policy file adds what it allows.
std::string BusConfig(const std::string& directory, const std::string& service_policy) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path=" + directory + "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <deny own=\"*\"/>\n"
           "    <deny send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"method_return\"/>\n"
           "    <allow receive_type=\"error\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Properties\"/>\n"
           "    <allow send_destination=\"org.freedesktop.PolicyKit1\"/>\n"
           "  </policy>\n"
           "  <policy user=\"" + UserName() + "\">\n"
           "    <allow own=\"org.freedesktop.PolicyKit1\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Monitoring\"/>\n"
           "  </policy>\n"
           "  <include>" + service_policy + "</include>\n"
           "</busconfig>\n";
}

struct Ran {
    int status = -1;
    std::string output;
};

Ran RunProgram(std::vector<std::string> argv) {
    ChildProcess child(std::move(argv));
    Ran run;
    run.status = child.Wait();
    run.output = child.Output().Text();
    return run;
}

class BusApiTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ::chmod(m_directory.c_str(), 0755);  // another user reaches the bus too
        const std::string policy = m_directory + "/io.vrx4620.Board1.conf";
        std::string text = vrxdtest::ReadWholeFile(VRX4620D_BUS_POLICY);
        const std::string owner = "user=\"vrx4620\"";
        ASSERT_NE(text.find(owner), std::string::npos) << text;
        text.replace(text.find(owner), owner.size(), "user=\"" + UserName() + "\"");
        vrxdtest::WriteFile(policy, text);
        vrxdtest::WriteFile(m_directory + "/bus.conf", BusConfig(m_directory, policy));
        vrxdtest::WriteFile(Answers(), "");
        m_daemon = std::make_unique<ChildProcess>(std::vector<std::string>{
            "dbus-daemon", "--config-file=" + m_directory + "/bus.conf", "--nofork", "--print-address"});
        const int line = m_daemon->Output().WaitFor("unix:");
        ASSERT_GE(line, 0) << m_daemon->Output().Text();
        m_address = m_daemon->Output().Lines()[static_cast<std::size_t>(line)];
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
        m_polkit = std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_POLKIT_PATH, Answers()});
        ASSERT_GE(m_polkit->Output().WaitFor("ready"), 0) << m_polkit->Output().Text();
    }
    void TearDown() override {
        m_monitor.reset();
        m_service.reset();
        m_polkit.reset();
        m_daemon.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        m_board.Stop();
        vrxdtest::RemoveTree(m_directory);
    }

    std::string Answers() const { return m_directory + "/answers"; }

    void StartService(const std::string& toml = "") {
        vrxdtest::WriteFile(m_directory + "/vrx4620d.toml", toml);
        m_service = std::make_unique<ChildProcess>(
            std::vector<std::string>{VRX4620D_PATH, "--port", m_board.PortPath(), "--socket",
                                     m_directory + "/board.sock", "--config", m_directory + "/vrx4620d.toml"});
        ASSERT_GE(Log().WaitFor("bus: serving io.vrx4620.Board1"), 0) << Log().Text();
        ASSERT_TRUE(WaitForProperty("BoardAnswering", "b true")) << Log().Text();
        // The board answers before the service's first reading is through.
        ASSERT_TRUE(WaitForProperty("McuFirmware", "s \"VRX46M05\"")) << Log().Text();
    }
    const vrxdtest::LineBook& Log() const { return m_service->Output(); }
    const vrxdtest::LineBook& Polkit() const { return m_polkit->Output(); }

    Ran Busctl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"busctl", "--address=" + m_address});
        return RunProgram(arguments);
    }
    std::string Property(const std::string& name, const char* path = BOARD, const char* interface = NAME) {
        return Busctl({"get-property", NAME, path, interface, name}).output;
    }
    bool WaitForProperty(const std::string& name, const std::string& value) {
        return vrxdtest::WaitUntil([&] { return Property(name) == value + "\n"; });
    }
    Ran Gdbus(const std::string& method, std::vector<std::string> arguments, const char* path = BOARD) {
        std::vector<std::string> argv{"gdbus", "call", "--address", m_address, "--dest", NAME, "--object-path", path,
                                      "--method", method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv);
    }
    Ran Set(const std::string& setting, const std::string& values) {
        return Gdbus("io.vrx4620.Board1.Set", {setting, values});
    }
    // Follows the service's signals; returns once the monitor listens.
    void Monitor() {
        m_monitor = std::make_unique<ChildProcess>(
            std::vector<std::string>{"gdbus", "monitor", "--address", m_address, "--dest", NAME});
        ASSERT_GE(m_monitor->Output().WaitFor("is owned by"), 0) << m_monitor->Output().Text();
    }
    const vrxdtest::LineBook& Signals() const { return m_monitor->Output(); }
    // Nothing else in the service writes to the board while the test runs.
    std::size_t Writes() const {
        const auto requests = m_board.Requests();
        return static_cast<std::size_t>(std::count_if(
            requests.begin(), requests.end(), [](const auto& request) { return request.kind == vrx::KIND_SET; }));
    }
    std::vector<std::uint8_t> BoardSetting(vrxsim::Setting id) {
        std::vector<std::uint8_t> bytes;
        m_board.WithBoard([&](vrxsim::Board& board) {
            const auto value = board.SettingValue(id);
            bytes.assign(value.begin(), value.end());
        });
        return bytes;
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
    std::string m_address;
    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<ChildProcess> m_polkit;
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_monitor;
};

TEST_F(BusApiTest, ClientsSeeTheObjectsAndTheBoardsValues) {
    StartService();
    const Ran tree = Busctl({"tree", NAME});
    EXPECT_NE(tree.output.find(BOARD), std::string::npos) << tree.output;
    EXPECT_NE(tree.output.find(POLICY), std::string::npos) << tree.output;
    // The board answers before the service's first reading has gone through
    // every value: each is waited for until it has been read.
    for (const auto& [property, value] : std::vector<std::pair<std::string, std::string>>{
             {"McuFirmware", "s \"VRX46M05\""}, {"Ignition", "b true"}, {"SupplyMillivolts", "u 12400"},
             {"FanMode", "s \"smart\""}, {"Leds", "as 5 \"off\" \"off\" \"off\" \"off\" \"off\""},
             {"PowerOffDelaySeconds", "u 20"}, {"SimSlot", "s \"external\""}}) {
        EXPECT_TRUE(WaitForProperty(property, value)) << property << ": " << Property(property);
    }
    const Ran introspect = Busctl({"introspect", NAME, BOARD});
    EXPECT_NE(introspect.output.find(".SupplyMillivolts                   property  u         12400"), std::string::npos)
        << introspect.output;
    EXPECT_EQ(Property("PendingAction", POLICY, "io.vrx4620.Policy1"), "s \"\"\n");
}

// "a" of `name="a"` in a tag's text; empty when it has none.
std::string Attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t start = tag.find(key);
    if (start == std::string::npos) return "";
    const std::size_t from = start + key.size();
    return tag.substr(from, tag.find('"', from) - from);
}

// The members each io.vrx4620 interface has, one line each, from an
// introspection document: what the file promises and the service serves.
// (std::regex is avoided: GCC 12 warns wrongly about it under the sanitizers.)
std::set<std::string> Members(const std::string& xml) {
    std::set<std::string> members;
    std::string interface, member;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        if (xml.compare(at, 4, "<!--") == 0) {
            at = xml.find("-->", at);
            if (at == std::string::npos) break;
            continue;
        }
        const std::size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = xml.substr(at, end - at + 1);
        const bool closing = tag.starts_with("</"), empty = tag.ends_with("/>");
        const std::size_t name_at = closing ? 2 : 1;
        const std::string name = tag.substr(name_at, tag.find_first_of(" />", name_at) - name_at);
        if (name == "interface" && !closing) interface = Attribute(tag, "name");
        if (!interface.starts_with("io.vrx4620.")) continue;
        const bool callable = name == "method" || name == "signal";
        if (callable && !closing) member = interface + " " + name + " " + Attribute(tag, "name");
        if (name == "arg" && !closing) {
            member += " " + Attribute(tag, "direction") + ":" + Attribute(tag, "type") + ":" + Attribute(tag, "name");
        }
        if (name == "property" && !closing) {
            members.insert(interface + " property " + Attribute(tag, "name") + " " + Attribute(tag, "type") + " " +
                           Attribute(tag, "access"));
        }
        if (callable && (closing || empty)) members.insert(member);
    }
    return members;
}

TEST_F(BusApiTest, ServiceServesWhatTheInterfaceFileDescribes) {
    StartService();
    const std::set<std::string> described = Members(vrxdtest::ReadWholeFile(VRX4620D_BUS_INTERFACES));
    std::set<std::string> served;
    for (const char* path : {BOARD, POLICY}) {
        const Ran introspect = Busctl({"introspect", "--xml-interface", NAME, path});
        ASSERT_EQ(introspect.status, 0) << introspect.output;
        served.merge(Members(introspect.output));
    }
    EXPECT_GT(described.size(), 50u);
    EXPECT_EQ(served, described);
}

struct SetCase {
    std::string setting, values, action, reply;
    vrxsim::Setting board_setting;
    std::vector<std::uint8_t> board_bytes;
};

TEST_F(BusApiTest, SetAsksPolkitForTheCallerThenChangesTheBoard) {
    StartService();
    const std::vector<SetCase> cases{
        {"bluetooth", "['off']", "io.vrx4620.board.set-modules", "(['off'],)", vrxsim::Setting::Bluetooth, {0}},
        {"led", "['2', 'red']", "io.vrx4620.board.set-io", "(['off', 'red', 'off', 'off', 'off'],)",
         vrxsim::Setting::Leds, {0, 1, 0, 0, 0}},
        {"power-off-delay", "['5m', 'on']", "io.vrx4620.board.set-power", "(['5m', 'on'],)",
         vrxsim::Setting::DelayOption, {}},
    };
    for (const SetCase& each : cases) {
        const std::size_t asked = Polkit().Lines().size();
        const Ran set = Set(each.setting, each.values);
        EXPECT_EQ(set.output, each.reply + "\n") << each.setting << Log().Text();
        // Asked before it answered, though its line may still be on its way to us.
        const int question = Polkit().WaitFor("asked " + each.action, asked);
        ASSERT_GE(question, 0) << each.setting << Polkit().Text();
        const std::string line = Polkit().Lines()[static_cast<std::size_t>(question)];
        EXPECT_NE(line.find(" subject=system-bus-name name=:1."), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(" flags=1")) << line;
        if (!each.board_bytes.empty()) {
            EXPECT_EQ(BoardSetting(each.board_setting), each.board_bytes) << each.setting;
        }
    }
    EXPECT_TRUE(WaitForProperty("PowerOffDelaySeconds", "u 300"));
    EXPECT_TRUE(WaitForProperty("Bluetooth", "b false"));
}

TEST_F(BusApiTest, PolkitSayingNoIsAccessDeniedAndNothingIsWritten) {
    StartService();
    vrxdtest::WriteFile(Answers(), "io.vrx4620.board.set-modules no\n");
    m_board.ClearRequests();
    const Ran set = Set("bluetooth", "['off']");
    EXPECT_NE(set.output.find("org.freedesktop.DBus.Error.AccessDenied: not authorized for io.vrx4620.board.set-modules"),
              std::string::npos) << set.output;
    EXPECT_GE(Polkit().WaitFor("answered io.vrx4620.board.set-modules no"), 0);
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(BoardSetting(vrxsim::Setting::Bluetooth), std::vector<std::uint8_t>{1});
}

// The tool's own words for arguments it refuses, without its program name.
std::string ToolMessage(const std::vector<std::string>& set_arguments) {
    std::vector<std::string> argv{VRX4620CTL_PATH, "--port", "/nonexistent", "set"};
    argv.insert(argv.end(), set_arguments.begin(), set_arguments.end());
    const std::string output = RunProgram(argv).output;
    const std::string first = output.substr(0, output.find('\n'));
    return first.substr(first.find(": ") + 2);
}

TEST_F(BusApiTest, BadSettingsAndValuesAreInvalidArgsWithTheToolsMessage) {
    StartService();
    struct Case {
        std::string setting, values;
        std::vector<std::string> tool;
    };
    for (const Case& each : std::vector<Case>{{"bluetoot", "['off']", {"bluetoot", "off"}},
                                              {"bluetooth", "['maybe']", {"bluetooth", "maybe"}},
                                              {"inputs", "['low']", {"inputs", "low"}},
                                              {"led", "['9', 'red']", {"led", "9", "red"}}}) {
        const std::string message = ToolMessage(each.tool);
        ASSERT_FALSE(message.empty());
        const Ran set = Set(each.setting, each.values);
        EXPECT_NE(set.output.find("org.freedesktop.DBus.Error.InvalidArgs: " + message), std::string::npos)
            << set.output << " wanted: " << message;
    }
    EXPECT_FALSE(Polkit().Has("asked")) << Polkit().Text();
}

TEST_F(BusApiTest, SignalsFollowTheBoardAndThePolicy) {
    StartService("ignition_off_delay = 600\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    Monitor();
    struct Case {
        std::string console, signal;
    };
    for (const Case& each : std::vector<Case>{
             {"input 2 1", "PropertiesChanged ('io.vrx4620.Board1', {'DigitalInputs': <[false, true, false, false]>}"},
             {"key", "io.vrx4620.Board1.SleepKey ()"},
             {"alarm 0x03", "io.vrx4620.Board1.Alarm (byte 0x03, ['Over voltage', 'Lower voltage'])"},
             {"ignition off", "io.vrx4620.Policy1.ActionScheduled ('poweroff', 'the ignition off for 600 s', uint64 "},
             {"ignition on", "io.vrx4620.Policy1.ActionCancelled ('poweroff', 'the ignition off for 600 s')"},
         }) {
        const std::size_t from = Signals().Lines().size();
        vrxsim::RunConsoleLine(m_board, each.console);
        EXPECT_GE(Signals().WaitFor(each.signal, from), 0) << each.console << "\n" << Signals().Text() << Log().Text();
    }
}

TEST_F(BusApiTest, PendingActionIsAPropertyWhileItIsPending) {
    StartService("ignition_off_delay = 600\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    vrxsim::RunConsoleLine(m_board, "ignition off");
    EXPECT_TRUE(vrxdtest::WaitUntil(
        [&] { return Property("PendingAction", POLICY, "io.vrx4620.Policy1") == "s \"poweroff\"\n"; }));
    const Ran history = Gdbus("io.vrx4620.Policy1.History", {"0"}, POLICY);
    EXPECT_NE(history.output.find("'decision', 'scheduled: poweroff at "), std::string::npos) << history.output;
    vrxsim::RunConsoleLine(m_board, "ignition on");
    EXPECT_TRUE(vrxdtest::WaitUntil(
        [&] { return Property("PendingDeadline", POLICY, "io.vrx4620.Policy1") == "t 0\n"; }));
}

TEST_F(BusApiTest, AClientThatVanishesMidCallHarmsNothing) {
    StartService();
    vrxdtest::WriteFile(Answers(), "io.vrx4620.board.set-modules later\n");
    {
        ChildProcess caller({"gdbus", "call", "--address", m_address, "--dest", NAME, "--object-path", BOARD,
                             "--method", "io.vrx4620.Board1.Set", "gps", "['off']"});
        ASSERT_GE(Polkit().WaitFor("asked io.vrx4620.board.set-modules"), 0) << Polkit().Text();
        ::kill(caller.Pid(), SIGKILL);
        caller.Wait();
    }
    ASSERT_GE(Polkit().WaitFor("answered io.vrx4620.board.set-modules yes"), 0) << Polkit().Text();
    vrxdtest::WriteFile(Answers(), "");
    EXPECT_EQ(Set("bluetooth", "['off']").output, "(['off'],)\n") << Log().Text();
    EXPECT_EQ(Property("McuFirmware"), "s \"VRX46M05\"\n");
}

TEST_F(BusApiTest, OnlyTheServicesUserOwnsTheNameAndAnyoneReads) {
    if (::getuid() != 0) GTEST_SKIP() << "another user's client needs root to start";
    StartService();
    const auto as_nobody = [&](std::vector<std::string> arguments) {
        std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "busctl", "--address=" + m_address};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv);
    };
    const Ran own = as_nobody({"call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "RequestName", "su", NAME, "0"});
    EXPECT_NE(own.status, 0);
    EXPECT_NE(own.output.find("Access denied"), std::string::npos) << own.output;
    EXPECT_EQ(as_nobody({"get-property", NAME, BOARD, NAME, "McuFirmware"}).output, "s \"VRX46M05\"\n");
    const Ran set = as_nobody({"call", NAME, BOARD, NAME, "Set", "sas", "gps", "1", "off"});
    EXPECT_NE(set.output.find("as 1 \"off\""), std::string::npos) << set.output;
    EXPECT_GE(Polkit().WaitFor("asked io.vrx4620.board.set-modules"), 0) << Polkit().Text();
}

TEST_F(BusApiTest, WithoutABusTheServiceSaysSoOnceAndServesTheBoard) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_directory + "/no-bus").c_str(), 1);
    vrxdtest::WriteFile(m_directory + "/vrx4620d.toml", "");
    m_service = std::make_unique<ChildProcess>(
        std::vector<std::string>{VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", m_directory + "/board.sock",
                                 "--config", m_directory + "/vrx4620d.toml"});
    EXPECT_GE(Log().WaitFor("the board is served without the D-Bus API"), 0) << Log().Text();
    EXPECT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    const auto lines = Log().Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find(" bus: ", 20) == 23; }),
              1) << Log().Text();
}

}  // namespace
