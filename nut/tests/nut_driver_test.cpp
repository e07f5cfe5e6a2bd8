// The driver as NUT runs it: the simulated board (behind vrx4620d, or on its
// own port), the driver started by upsdrvctl from a ups.conf of the test's
// own, the stock upsd on a free port of 127.0.0.1, and NUT's clients.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "board.h"
#include "process_support.h"
#include "protocol.h"
#include "simulated_board.h"

namespace {

using namespace std::chrono_literals;
using vrxdtest::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* UPSD = "/lib/nut/upsd";  // the programs themselves, not Debian's wrappers that read /etc/nut
constexpr const char* UPSMON = "/lib/nut/upsmon";
constexpr const char* UPSDRVCTL = "/sbin/upsdrvctl";  // sbin may be missing from a user's PATH
constexpr const char* CHECK_UPS = "/usr/lib/nagios/plugins/check_ups";
constexpr std::uint8_t GET_IGNITION = 0x0A;
constexpr int LEAD_TIME = 6;

struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;  // without the TLS library's notice on standard error
    std::string Text() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
};

// A number of seconds that upsc showed; -1 for anything else.
long long Seconds(const std::string& shown) {
    if (shown.empty() || shown.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(shown);
}

std::string CurrentUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "root";
}

class NutDriverTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ::mkdir(Path("etc").c_str(), 0700);
        ::mkdir(Path("state").c_str(), 0700);
        ::mkdir(Path("run").c_str(), 0700);
    }
    void TearDown() override {
        m_upsmon.reset();
        if (m_driver_started) Tool({UPSDRVCTL, "stop", "board"});
        m_upsd.reset();
        m_service.reset();
        m_board.Stop();
        vrxdtest::RemoveTree(m_directory);
    }

    std::string Path(const std::string& name) const { return m_directory + "/" + name; }
    std::string Ups() const { return "board@127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> Environment() const {
        // NUT_ALTPIDPATH: upsmon keeps its pid file there, else in the system's /run/nut.
        return {"NUT_CONFPATH=" + Path("etc"), "NUT_STATEPATH=" + Path("state"), "NUT_ALTPIDPATH=" + Path("state"),
                "VRX4620_TRACE=" + Path("trace.log")};
    }

    ToolRun Tool(std::vector<std::string> argv) const {
        ChildProcess child(std::move(argv), Environment());
        ToolRun run;
        run.status = child.Wait();
        for (const std::string& line : child.Output().Lines()) {
            if (line.rfind("Init SSL", 0) != 0) run.lines.push_back(line);
        }
        return run;
    }
    // upsc's value of `variable`, or its error line.
    std::string Upsc(const std::string& variable) const {
        const ToolRun run = Tool({"upsc", Ups(), variable});
        return run.lines.empty() ? "" : run.lines.front();
    }
    bool WaitForValue(const std::string& variable, const std::string& value) const {
        return vrxdtest::WaitUntil([&] { return Upsc(variable) == value; });
    }

    // vrx4620d on the simulated board, its logind the fake on a private bus.
    void StartService(double ignition_off_delay) {
        m_bus = std::make_unique<vrxdtest::PrivateBus>();
        ASSERT_TRUE(m_bus->Ready()) << m_bus->Logind().Text();
        // The service's pending actions and record in the test's folder: one test's power-off is never resumed by another's.
        ::mkdir(Path("service-state").c_str(), 0700);
        vrxdtest::WriteFile(Path("vrx4620d.toml"), "state_dir = \"" + Path("service-state") + "\"\nignition_off_delay = " +
                                                       std::to_string(ignition_off_delay) + "\n");
        m_service = std::make_unique<ChildProcess>(std::vector<std::string>{
            VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", BoardSocket(), "--config", Path("vrx4620d.toml")});
        ASSERT_GE(m_service->Output().WaitFor("the board answers"), 0) << m_service->Output().Text();
        ASSERT_GE(m_service->Output().WaitFor("ignition: on"), 0) << m_service->Output().Text();
    }
    std::string BoardSocket() const { return Path("run/board.sock"); }

    // The NUT side: ups.conf for the driver at `port`, upsd with its users,
    // the driver started by upsdrvctl, upsd serving it.
    void WriteUpsConf(const std::string& port, const std::string& more_sections = "") {
        vrxdtest::WriteFile(Path("etc/ups.conf"), "driverpath = " VRX4620_NUT_DRIVER_DIR "\nuser = " + CurrentUser() +
                                                      "\n[board]\n  driver = vrx4620\n  port = \"" + port +
                                                      "\"\n  lead_time = " + std::to_string(LEAD_TIME) + "\n" +
                                                      more_sections);
    }
    void StartNut(const std::string& port) {
        const std::string user = CurrentUser();
        WriteUpsConf(port);
        vrxdtest::WriteFile(Path("etc/upsd.conf"), "LISTEN 127.0.0.1 " + std::to_string(m_port) + "\n");
        vrxdtest::WriteFile(Path("etc/upsd.users"),
                            "[admin]\n  password = adminpass\n  actions = SET\n  instcmds = ALL\n"
                            "[viewer]\n  password = viewerpass\n"
                            "[monitor]\n  password = monitorpass\n  upsmon secondary\n");
        ::chmod(Path("etc/upsd.users").c_str(), 0600);
        const ToolRun started = Tool({UPSDRVCTL, "start", "board"});
        ASSERT_EQ(started.status, 0) << started.Text();
        m_driver_started = true;
        m_upsd = std::make_unique<ChildProcess>(std::vector<std::string>{UPSD, "-F", "-u", user}, Environment());
        // upsd serves the driver once it says anything but that it cannot reach the driver.
        ASSERT_TRUE(vrxdtest::WaitUntil([&] {
            const std::string type = Upsc("device.type");
            return type == "ups" || type == "Error: Data stale";
        })) << Upsc("device.type") << "\n" << m_upsd->Output().Text();
    }

    // A secondary upsmon whose shutdown command leaves a marker file.
    void StartSecondaryUpsmon() {
        vrxdtest::WriteFile(Path("etc/upsmon.conf"),
                            "MONITOR " + Ups() + " 1 monitor monitorpass secondary\n"
                            "MINSUPPLIES 1\nPOLLFREQ 1\nPOLLFREQALERT 1\nFINALDELAY 0\nDEADTIME 15\n"
                            // No primary sets FSD on this computer: the secondary stops waiting for one soon.
                            "HOSTSYNC 2\n"
                            "RUN_AS_USER " + CurrentUser() + "\n"
                            "SHUTDOWNCMD \"/usr/bin/touch " + Marker() + "\"\n"
                            "POWERDOWNFLAG " + Path("killpower") + "\n");
        ::chmod(Path("etc/upsmon.conf").c_str(), 0600);
        std::vector<std::string> argv{UPSMON, "-F", "-p"};
        if (::geteuid() == 0) {
            // As root, upsmon keeps its pid file in the system's /run/nut whatever the environment says, and
            // refuses to start beside another test's: a mount namespace of its own puts the test's folder there.
            argv.insert(argv.begin(), {"unshare", "--mount", "--", "sh", "-c",
                                       "mkdir -p /run/nut && mount --bind \"$0\" /run/nut && exec \"$@\"", Path("state")});
        }
        m_upsmon = std::make_unique<ChildProcess>(argv, Environment());
        ASSERT_TRUE(vrxdtest::WaitUntil([&] {
            const ToolRun clients = Tool({"upsc", "-c", Ups()});
            return std::ranges::find(clients.lines, "127.0.0.1") != clients.lines.end();
        })) << m_upsmon->Output().Text();
    }
    std::string Marker() const { return Path("shutdown-marker"); }
    bool MarkerExists() const { return ::access(Marker().c_str(), F_OK) == 0; }

    // The board silent (on the driver's own port, or behind the service): stale, then fresh once it answers.
    void ExpectStaleWhileTheBoardIsSilent() {
        vrxsim::Fault silent;
        silent.no_answer = true;
        m_board.InjectFault(vrx::KIND_GET, GET_IGNITION, silent);
        EXPECT_TRUE(WaitForValue("ups.status", "Error: Data stale")) << Upsc("ups.status");
        m_board.ClearFaults();
        EXPECT_TRUE(WaitForValue("ups.status", "OL")) << Upsc("ups.status");
    }

    void SetIgnition(bool on) {
        m_board.WithBoard([on](vrxsim::Board& board) { board.SetIgnition(on); });
    }
    std::uint8_t SettingByte(vrxsim::Setting setting) {
        std::uint8_t byte = 0;
        m_board.WithBoard([&](vrxsim::Board& board) { byte = board.SettingValue(setting)[0]; });
        return byte;
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
    int m_port = vrxdtest::FreePort();
    std::unique_ptr<vrxdtest::PrivateBus> m_bus;
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_upsd;
    std::unique_ptr<ChildProcess> m_upsmon;
    bool m_driver_started = false;
};

TEST_F(NutDriverTest, UpscShowsTheBoardInNutsNames) {
    StartNut(m_board.PortPath());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"device.type", "ups"},          {"device.model", "VRX4620"},   {"ups.firmware", "VRX46M05"},
        {"ups.firmware.aux", "1"},       {"input.voltage", "12.4"},     {"ups.status", "OL"},
        {"ups.timer.shutdown", "-1"},    {"ups.delay.shutdown", "20"},  {"ups.delay.start", "10"},
        {"outlet.1.desc", "WWAN 1"},     {"outlet.2.desc", "WiFi"},     {"outlet.3.desc", "Bluetooth"},
        {"outlet.4.desc", "GPS"},        {"outlet.5.desc", "external 12 V"},
        {"outlet.2.status", "on"},       {"outlet.5.status", "off"},    {"outlet.2.switchable", "yes"},
        {"driver.name", "vrx4620"},      {"driver.parameter.port", m_board.PortPath()},
    };
    for (const auto& [variable, value] : expected) EXPECT_EQ(Upsc(variable), value) << variable;
    const ToolRun check = Tool({CHECK_UPS, "-H", "127.0.0.1", "-p", std::to_string(m_port), "-u", "board"});
    EXPECT_EQ(check.status, 0) << check.Text();

    // An alarm shows in the utility's words for a minute.
    m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x05});
    EXPECT_TRUE(WaitForValue("ups.alarm", "Over voltage, Over temperature")) << Upsc("ups.alarm");
}

TEST_F(NutDriverTest, UpscmdAndUpsrwWriteTheBoardWithinWhatUpsdAllows) {
    StartNut(m_board.PortPath());
    const std::string ups = Ups();
    const ToolRun off = Tool({"upscmd", "-w", "-u", "admin", "-p", "adminpass", ups, "outlet.2.load.off"});
    EXPECT_EQ(off.status, 0) << off.Text();
    EXPECT_EQ(SettingByte(vrxsim::Setting::Wifi) & 0x01, 0);
    EXPECT_TRUE(WaitForValue("outlet.2.status", "off"));

    const ToolRun set = Tool({"upsrw", "-w", "-s", "ups.delay.shutdown=300", "-u", "admin", "-p", "adminpass", ups});
    EXPECT_EQ(set.status, 0) << set.Text();
    EXPECT_EQ(SettingByte(vrxsim::Setting::DelayOption) & 0x07, 2);  // 5 minutes, the third choice
    EXPECT_EQ(Upsc("ups.delay.shutdown"), "300");

    const struct {
        std::vector<std::string> argv;
        std::string refusal;
    } refused[] = {
        {{"upsrw", "-s", "ups.delay.shutdown=301", "-u", "admin", "-p", "adminpass", ups}, "ERR INVALID-VALUE"},
        {{"upscmd", "-u", "viewer", "-p", "viewerpass", ups, "outlet.2.load.on"}, "ERR ACCESS-DENIED"},
        {{"upsrw", "-s", "ups.delay.start=60", "-u", "viewer", "-p", "viewerpass", ups}, "ERR ACCESS-DENIED"},
    };
    for (const auto& request : refused) {
        const ToolRun run = Tool(request.argv);
        EXPECT_NE(run.status, 0) << run.Text();
        EXPECT_NE(run.Text().find(request.refusal), std::string::npos) << run.Text();
    }
    EXPECT_EQ(SettingByte(vrxsim::Setting::Wifi) & 0x01, 0);
    EXPECT_EQ(Upsc("ups.delay.start"), "10");
}

TEST_F(NutDriverTest, TheDriverRefusesWhatItCannotServe) {
    WriteUpsConf(m_board.PortPath(), "[typo]\n  driver = vrx4620\n  lead_tme = 3\n[other]\n  driver = dummy-ups\n");
    const std::string driver = VRX4620_NUT_DRIVER_DIR "/vrx4620";
    const struct {
        std::vector<std::string> argv;
        std::string reason;
    } refused[] = {
        {{driver, "-a", "typo"}, "'lead_tme' is not a variable of this driver"},
        {{driver, "-a", "missing"}, "ups.conf has no section [missing]"},
        {{driver, "-a", "other"}, "section [other] is for the driver dummy-ups, not vrx4620"},
        {{driver, "-a", "board", "-x", "lead_time=soon"}, "'lead_time' wants whole seconds: soon"},
        {{UPSDRVCTL, "shutdown", "board"}, "-k does nothing: vrx4620d carries out the power policy"},
    };
    for (const auto& request : refused) {
        const ToolRun run = Tool(request.argv);
        EXPECT_NE(run.status, 0) << run.Text();
        EXPECT_NE(run.Text().find(request.reason), std::string::npos) << run.Text();
    }
}

TEST_F(NutDriverTest, TheDataIsStaleWhileTheBoardDoesNotAnswer) {
    StartNut(m_board.PortPath());
    ExpectStaleWhileTheBoardIsSilent();
}

TEST_F(NutDriverTest, TheDataIsStaleWhileTheBoardDoesNotAnswerTheService) {
    StartService(3600);
    StartNut(BoardSocket());
    ExpectStaleWhileTheBoardIsSilent();
}

TEST_F(NutDriverTest, TheDriverFollowsTheServiceComingAndGoing) {
    StartNut(BoardSocket());  // started before the service, as at boot
    EXPECT_EQ(Upsc("ups.status"), "Error: Data stale");
    StartService(3600);
    EXPECT_TRUE(WaitForValue("ups.status", "OL")) << Upsc("ups.status");
    EXPECT_EQ(Upsc("ups.firmware"), "VRX46M05");
    m_service.reset();
    EXPECT_TRUE(WaitForValue("ups.status", "Error: Data stale")) << Upsc("ups.status");
    StartService(3600);
    EXPECT_TRUE(WaitForValue("ups.status", "OL")) << Upsc("ups.status");
}

TEST_F(NutDriverTest, IgnitionOffGoesOnBatteryAndBackOnline) {
    StartService(3600);
    StartNut(BoardSocket());
    SetIgnition(false);
    ASSERT_TRUE(WaitForValue("ups.status", "OB DISCHRG")) << Upsc("ups.status") << m_service->Output().Text();
    const std::string runtime = Upsc("battery.runtime");
    EXPECT_LE(Seconds(runtime), 3600);
    EXPECT_GE(Seconds(runtime), 3500);
    EXPECT_TRUE(vrxdtest::WaitUntil([&] { return Seconds(Upsc("battery.runtime")) < Seconds(runtime); }));
    EXPECT_EQ(Upsc("ups.timer.shutdown"), Upsc("battery.runtime"));
    SetIgnition(true);
    EXPECT_TRUE(WaitForValue("ups.status", "OL")) << Upsc("ups.status");
    EXPECT_EQ(Upsc("ups.timer.shutdown"), "-1");
    EXPECT_EQ(Upsc("battery.runtime"), "Error: Variable not supported by UPS");
}

TEST_F(NutDriverTest, LowBatteryComesLeadTimeAheadAndTheSecondaryShutsDownFirst) {
    constexpr double IGNITION_OFF_DELAY = 2 * LEAD_TIME;
    StartService(IGNITION_OFF_DELAY);
    StartNut(BoardSocket());
    StartSecondaryUpsmon();
    SetIgnition(false);
    ASSERT_TRUE(WaitForValue("ups.status", "OB DISCHRG")) << Upsc("ups.status");
    ASSERT_TRUE(WaitForValue("ups.status", "OB DISCHRG LB")) << Upsc("ups.status");
    const auto low_battery_at = Clock::now();
    const ToolRun check = Tool({CHECK_UPS, "-H", "127.0.0.1", "-p", std::to_string(m_port), "-u", "board"});
    EXPECT_NE(check.status, 0) << check.Text();

    ASSERT_GE(m_bus->Logind().WaitFor("PowerOff interactive=false"), 0) << m_service->Output().Text();
    const auto powered_off_at = Clock::now();
    EXPECT_TRUE(MarkerExists()) << m_upsmon->Output().Text();
    const std::chrono::duration<double> lead = powered_off_at - low_battery_at;
    EXPECT_LE(lead.count(), LEAD_TIME + 1.0);
    EXPECT_GE(lead.count(), LEAD_TIME - 2.5);
}

}  // namespace
