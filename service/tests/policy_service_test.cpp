// The policy inside the real service: vrx4620d against the simulated board,
// its logind calls going to the fake on a private bus.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <systemd/sd-bus.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "board.h"
#include "process_support.h"
#include "protocol.h"
#include "simulated_board.h"

namespace {

using namespace std::chrono_literals;
using vrxdtest::ChildProcess;

class PolicyServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ASSERT_TRUE(m_bus.Ready()) << m_bus.Logind().Text();
    }
    void TearDown() override {
        m_service.reset();
        m_board.Stop();
        vrxdtest::RemoveTree(m_directory);
    }

    void StartService(const std::string& toml) {
        vrxdtest::WriteFile(Config(), toml);
        m_service = std::make_unique<ChildProcess>(std::vector<std::string>{
            VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", m_directory + "/board.sock", "--config", Config()});
    }
    std::string Config() const { return m_directory + "/vrx4620d.toml"; }
    const vrxdtest::LineBook& Log() const { return m_service->Output(); }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    vrxdtest::PrivateBus m_bus;
    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
    std::unique_ptr<ChildProcess> m_service;
};

TEST_F(PolicyServiceTest, BadConfigurationStopsTheStartWithItsLine) {
    StartService("sleep_key = \"suspend\"\nignition_off = \"reboot\"\n");
    EXPECT_EQ(m_service->Wait(), 1);
    EXPECT_TRUE(Log().Has("configuration refused: " + Config() +
                          ":2: \"ignition_off\" must be one of \"poweroff\", \"suspend\", \"ignore\""))
        << Log().Text();
    EXPECT_EQ(m_bus.Logind().Lines(), std::vector<std::string>{"ready"});
}

TEST_F(PolicyServiceTest, MissingNamedConfigurationStopsTheStart) {
    m_service = std::make_unique<ChildProcess>(std::vector<std::string>{
        VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", m_directory + "/board.sock", "--config", Config()});
    EXPECT_EQ(m_service->Wait(), 1);
    EXPECT_TRUE(Log().Has("configuration refused: " + Config() + ": cannot read: No such file or directory"))
        << Log().Text();
}

TEST_F(PolicyServiceTest, SleepKeySuspendsAndIgnitionOffPowersOffThroughTheService) {
    StartService("ignition_off_delay = 0.5\n");
    ASSERT_GE(Log().WaitFor("logind: holding a delay inhibitor"), 0) << Log().Text();
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    m_board.SendEvent(vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP});
    EXPECT_GE(m_bus.Logind().WaitFor("Suspend interactive=false"), 0) << m_bus.Logind().Text() << Log().Text();
    EXPECT_GE(Log().WaitFor("action: suspend accepted by logind"), 0) << Log().Text();

    m_board.WithBoard([](vrxsim::Board& board) { board.SetIgnition(false); });
    const auto off_at = std::chrono::steady_clock::now();
    EXPECT_GE(m_bus.Logind().WaitFor("PowerOff interactive=false"), 0) << m_bus.Logind().Text() << Log().Text();
    EXPECT_GE(std::chrono::steady_clock::now() - off_at, 500ms);
    EXPECT_GE(Log().WaitFor("action: poweroff (the ignition off for 0.5 s)"), 0) << Log().Text();
}

// The service's decisions across its restarts: a state directory of the
// test's own, kept while the service is killed and started again.
class RestartTest : public PolicyServiceTest {
protected:
    using WallClock = std::chrono::system_clock;

    void SetUp() override {
        PolicyServiceTest::SetUp();
        ASSERT_EQ(::mkdir(StateDirectory().c_str(), 0700), 0);
    }
    std::string StateDirectory() const { return m_directory + "/state"; }
    // Starts the service and waits until it has read the ignition.
    void Start(const std::string& toml) {
        m_toml = toml;
        Restart();
    }
    void Restart() {
        StartService("state_dir = \"" + StateDirectory() + "\"\n" + m_toml);
        ASSERT_GE(Log().WaitFor("policy: started"), 0) << Log().Text();
    }
    // Ends the service as a crash or a power cut would.
    void Kill() {
        ASSERT_EQ(::kill(m_service->Pid(), SIGKILL), 0);
        ASSERT_EQ(m_service->Wait(), 128 + SIGKILL);
    }
    // A clean stop; the guard is long, as the service's stop waits out the
    // board requests its readers had in flight when the broker stopped.
    void Terminate() {
        ASSERT_EQ(::kill(m_service->Pid(), SIGTERM), 0);
        ASSERT_EQ(m_service->Wait(3 * vrxdtest::GUARD), 0) << Log().Text();
    }
    void SetIgnition(bool on) {
        m_board.WithBoard([on](vrxsim::Board& board) { board.SetIgnition(on); });
    }
    nlohmann::json Ask(const std::string& request) const {
        return nlohmann::json::parse(vrxdtest::AskControlSocket(m_directory + "/control.sock", request), nullptr, false);
    }
    // "kind: text" of each history entry, oldest first.
    std::vector<std::string> History() const {
        std::vector<std::string> lines;
        const nlohmann::json history = Ask("history");
        for (const auto& entry : history["entries"]) {
            lines.push_back(entry["kind"].get<std::string>() + ": " + entry["text"].get<std::string>());
        }
        return lines;
    }
    // The moment fake logind was asked to power off, as this test saw it.
    std::optional<WallClock::time_point> PowerOffSeen(std::size_t from = 0) const {
        if (m_bus.Logind().WaitFor("PowerOff interactive=false", from) < 0) return std::nullopt;
        return WallClock::now();
    }
    static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::string m_toml;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct Countdown {
    const char* name;
    const char* toml;
    const char* decision;  // the log line of the decision, its start
    const char* reason;    // the pending reason
};

const Countdown COUNTDOWNS[] = {
    {"Alarm", "ignition_off = \"ignore\"\n[alarms]\nlow_voltage = \"poweroff\"\nlow_voltage_delay = 6\n",
     "alarm Lower voltage: poweroff in 6 s", "the alarm Lower voltage"},
    {"IgnitionOff", "ignition_off_delay = 6\n", "ignition off: poweroff in 6 s", "the ignition off for 6 s"},
};
constexpr auto COUNTDOWN = 6s;

class CountdownTest : public RestartTest, public testing::WithParamInterface<Countdown> {
protected:
    void Trigger() {
        if (std::string(GetParam().name) == "Alarm") {
            m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x02});
        } else {
            SetIgnition(false);
        }
    }
};

// Killed in the middle of the countdown, the service resumes it after its
// restart and powers off at the original deadline, not a whole delay after
// the restart; the history tells the story, the unclean end included.
TEST_P(CountdownTest, SurvivesAKillAndActsAtTheOriginalDeadline) {
    Start(GetParam().toml);
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    const auto triggered = WallClock::now();
    Trigger();
    ASSERT_GE(Log().WaitFor(GetParam().decision), 0) << Log().Text();
    // The restart comes in the middle of the countdown.
    ASSERT_TRUE(vrxdtest::WaitUntil([&] { return WallClock::now() >= triggered + COUNTDOWN / 2; }));
    Kill();
    EXPECT_FALSE(m_bus.Logind().Has("PowerOff"));
    Restart();
    const int resumed = Log().WaitFor("resumed: poweroff at ");
    ASSERT_GE(resumed, 0) << Log().Text();
    // Timed from the resumption, not from the start of the process: a
    // start on a busy machine may take longer than what was left.
    const auto resumed_seen = WallClock::now();
    const std::string line = Log().Lines()[static_cast<std::size_t>(resumed)];
    EXPECT_EQ(line.substr(line.find(" for ")), std::string(" for ") + GetParam().reason) << line;

    const auto powered_off = PowerOffSeen();
    ASSERT_TRUE(powered_off) << m_bus.Logind().Text() << Log().Text();
    EXPECT_GE(*powered_off, triggered + COUNTDOWN);
    EXPECT_LT(*powered_off, resumed_seen + COUNTDOWN - 1s) << "a whole delay after the resumption";

    ASSERT_GE(Log().WaitFor("action: poweroff accepted by logind"), 0) << Log().Text();
    const std::vector<std::string> history = History();
    const std::string plan = line.substr(line.find("poweroff at "));
    for (const std::string& expected : std::vector<std::string>{"service: service start", "decision: scheduled: " + plan, "service: service start after an unclean end; the last entry was at ",
          "decision: resumed: " + plan, "action: poweroff: " + std::string(GetParam().reason)}) {
        EXPECT_TRUE(Contains(history, expected)) << expected << " in:\n" << Joined(history);
    }
    EXPECT_EQ(Ask("status")["policy"]["pending"], nlohmann::json::array()) << "an executed action is forgotten";
}

INSTANTIATE_TEST_SUITE_P(Countdowns, CountdownTest, testing::ValuesIn(COUNTDOWNS),
                         [](const testing::TestParamInfo<Countdown>& countdown) { return std::string(countdown.param.name); });

// A deadline that passed while the service was down is due at once.
TEST_F(RestartTest, ADeadlinePassedWhileDownActsAtOnce) {
    Start(COUNTDOWNS[0].toml);
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x02});
    ASSERT_GE(Log().WaitFor(COUNTDOWNS[0].decision), 0) << Log().Text();
    nlohmann::json pending;
    ASSERT_TRUE(vrxdtest::WaitUntil([&] { return !(pending = Ask("status")["policy"]["pending"]).empty(); }));
    const auto deadline = WallClock::time_point(
        std::chrono::microseconds(pending[0]["deadline_epoch_microseconds"].get<long long>()));
    Kill();
    ASSERT_TRUE(vrxdtest::WaitUntil([&] { return WallClock::now() > deadline; }));
    Restart();
    ASSERT_GE(Log().WaitFor("resumed: poweroff at "), 0) << Log().Text();
    const auto resumed_seen = WallClock::now();
    const auto powered_off = PowerOffSeen();
    ASSERT_TRUE(powered_off) << Log().Text();
    EXPECT_LT(*powered_off, resumed_seen + COUNTDOWN - 1s) << Log().Text();
}

// The ignition back on while the service was down: the kept countdown is
// cancelled at the first reading, and forgotten.
TEST_F(RestartTest, TheIgnitionBackOnWhileDownCancelsTheCountdown) {
    Start("ignition_off_delay = 600\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    SetIgnition(false);
    ASSERT_GE(Log().WaitFor("ignition off: poweroff in 600 s"), 0) << Log().Text();
    Kill();
    SetIgnition(true);
    Restart();
    ASSERT_GE(Log().WaitFor("ignition on: the pending poweroff kept from before the restart is cancelled"), 0)
        << Log().Text();
    EXPECT_FALSE(Log().Has("resumed:")) << Log().Text();
    EXPECT_EQ(Ask("status")["policy"]["pending"], nlohmann::json::array());
    EXPECT_TRUE(Contains(History(), "decision: cancelled: poweroff at ")) << Joined(History());
    Terminate();
    Restart();
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    EXPECT_FALSE(Log().Has("resumed:")) << "a cancelled action stays forgotten:\n" << Log().Text();
}

// systemctl restart changes nothing the vehicle was about to do: the pending
// action comes back with its deadline, and the start says the stop was clean.
TEST_F(RestartTest, ACleanStopKeepsThePendingAction) {
    Start("ignition_off = \"ignore\"\n[alarms]\nlow_voltage = \"poweroff\"\nlow_voltage_delay = 600\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x02});
    ASSERT_GE(Log().WaitFor("alarm Lower voltage: poweroff in 600 s"), 0) << Log().Text();
    nlohmann::json before;
    ASSERT_TRUE(vrxdtest::WaitUntil([&] { return !(before = Ask("status")["policy"]["pending"]).empty(); }));
    Terminate();
    Restart();
    ASSERT_GE(Log().WaitFor("resumed: poweroff at "), 0) << Log().Text();
    nlohmann::json after;
    ASSERT_TRUE(vrxdtest::WaitUntil([&] { return !(after = Ask("status")["policy"]["pending"]).empty(); }));
    EXPECT_EQ(after[0]["deadline_epoch_microseconds"], before[0]["deadline_epoch_microseconds"]);
    EXPECT_EQ(after[0]["reason"], "the alarm Lower voltage");
    const std::vector<std::string> history = History();
    EXPECT_TRUE(Contains(history, "service: service stop")) << Joined(history);
    EXPECT_TRUE(Contains(history, "service: service start after a clean stop")) << Joined(history);
    EXPECT_FALSE(m_bus.Logind().Has("PowerOff"));
}

// A block inhibitor that this test process takes from the fake logind, as
// an uploader would; released when its descriptor closes.
class BlockInhibitor {
public:
    BlockInhibitor(const char* what, const char* who, const char* why) {
        if (sd_bus_open_system(&m_bus) < 0) return;
        sd_bus_message* reply = nullptr;
        int fd = -1;
        if (sd_bus_call_method(m_bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", nullptr, &reply, "ssss", what, who, why,
                               "block") >= 0 &&
            sd_bus_message_read(reply, "h", &fd) >= 0) {
            m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        }
        sd_bus_message_unref(reply);
    }
    ~BlockInhibitor() {
        Release();
        sd_bus_flush_close_unref(m_bus);
    }
    bool Held() const { return m_fd >= 0; }
    void Release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    sd_bus* m_bus = nullptr;
    int m_fd = -1;
};

class KeepAwakeTest : public RestartTest {
protected:
    std::string Waits() const {
        return "ignition off: poweroff waits for uploader (pid " + std::to_string(::getpid()) +
               "): uploading the day's video";
    }
};

// An uploader's block inhibitor keeps the computer up past the ignition-off
// delay: named in the log, the status and the history; its release lets the
// power-off through within a second, and logind is asked plainly.
TEST_F(KeepAwakeTest, ABlockHolderKeepsTheComputerUpUntilItLetsGo) {
    Start("ignition_off_delay = 0.5\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    BlockInhibitor uploader("shutdown", "uploader", "uploading the day's video");
    ASSERT_TRUE(uploader.Held());
    SetIgnition(false);
    ASSERT_GE(Log().WaitFor(Waits()), 0) << Log().Text() << m_bus.Logind().Text();
    nlohmann::json holders;
    ASSERT_TRUE(vrxdtest::WaitUntil([&] { return !(holders = Ask("status")["policy"]["keep_awake"]).empty(); }));
    EXPECT_EQ(holders, nlohmann::json::parse(R"([{"who": "uploader", "pid": )" + std::to_string(::getpid()) +
                                             R"(, "why": "uploading the day's video"}])"));
    EXPECT_TRUE(Contains(History(), "event: " + Waits())) << Joined(History());
    // Asked again each second, and named only once.
    const int asked = m_bus.Logind().WaitFor("ListInhibitors 1 block");
    ASSERT_GE(m_bus.Logind().WaitFor("ListInhibitors 1 block", static_cast<std::size_t>(asked) + 1), 0);
    EXPECT_FALSE(m_bus.Logind().Has("PowerOff"));

    uploader.Release();
    const auto released = WallClock::now();
    const auto powered_off = PowerOffSeen();
    ASSERT_TRUE(powered_off) << Log().Text();
    EXPECT_LT(*powered_off - released, 2s);
    EXPECT_TRUE(m_bus.Logind().Has("PowerOff interactive=false"));
    EXPECT_FALSE(m_bus.Logind().Has("PowerOffWithFlags"));
    EXPECT_GE(Log().WaitFor("action: poweroff accepted by logind"), 0) << Log().Text();
    int named = 0;
    for (const std::string& line : Log().Lines()) named += line.find(Waits()) != std::string::npos;
    EXPECT_EQ(named, 1) << Log().Text();
}

// A holder that never lets go: at keep_awake_limit the service powers off past it.
TEST_F(KeepAwakeTest, TheLimitForcesThePowerOffPastAHolder) {
    Start("ignition_off_delay = 0.5\nkeep_awake_limit = 1.5\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    BlockInhibitor uploader("shutdown:sleep", "uploader", "uploading the day's video");
    ASSERT_TRUE(uploader.Held());
    const auto off = WallClock::now();
    SetIgnition(false);
    ASSERT_GE(Log().WaitFor(Waits()), 0) << Log().Text();
    ASSERT_GE(m_bus.Logind().WaitFor("PowerOffWithFlags flags=16"), 0) << m_bus.Logind().Text() << Log().Text();
    EXPECT_GE(WallClock::now(), off + 2s);
    EXPECT_GE(Log().WaitFor("ignition off: poweroff at the keep-awake limit, past uploader (pid " +
                            std::to_string(::getpid()) + ")"),
              0)
        << Log().Text();
    EXPECT_GE(m_bus.Logind().WaitFor("powered off"), 0) << m_bus.Logind().Text();
}

// The supply floor: a flat battery powers the computer off past whoever
// holds it up; a cranking engine's dip that recovers does not.
class SupplyFloorTest : public KeepAwakeTest {
protected:
    void SetSupply(std::uint16_t decivolts) {
        m_board.WithBoard([decivolts](vrxsim::Board& board) { board.SetSupplyDecivolts(decivolts); });
    }
};

TEST_F(SupplyFloorTest, BelowTheFloorForItsDelayPowersOffPastABlockHolder) {
    Start("ignition_off = \"ignore\"\nsupply_floor_mv = 11500\nsupply_floor_delay = 1\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    EXPECT_TRUE(Log().Has("supply floor: poweroff after 1 s below 11.5 V, above the MCU's low-battery shutdown at "
                          "10.5 V (low-battery option 0, 12 V supply)"))
        << Log().Text();
    BlockInhibitor uploader("shutdown", "uploader", "uploading the day's video");
    ASSERT_TRUE(uploader.Held());
    SetSupply(112);
    ASSERT_GE(Log().WaitFor("supply floor: poweroff in 1 s unless the supply comes back above 11.8 V (the supply at "
                            "11.2 V, supply_floor_mv = 11500, supply_floor_delay = 1 s)"),
              0)
        << Log().Text();
    nlohmann::json pending;
    ASSERT_TRUE(vrxdtest::WaitUntil([&] { return !(pending = Ask("status")["policy"]["pending"]).empty(); }));
    EXPECT_EQ(pending[0]["source"], "supply floor");
    EXPECT_EQ(pending[0]["action"], "poweroff");
    ASSERT_GE(m_bus.Logind().WaitFor("PowerOffWithFlags flags=16"), 0) << m_bus.Logind().Text() << Log().Text();
    EXPECT_GE(Log().WaitFor("supply floor: poweroff past any inhibitor; the readings: 11.2 V"), 0) << Log().Text();
    EXPECT_GE(Log().WaitFor("action: poweroff (the supply below 11.5 V for 1 s)"), 0) << Log().Text();
    EXPECT_TRUE(Contains(History(), "decision: scheduled: poweroff at ")) << Joined(History());
}

TEST_F(SupplyFloorTest, ADipThatRecoversDoesNotPowerOff) {
    Start("ignition_off = \"ignore\"\nsupply_floor_mv = 11500\nsupply_floor_delay = 2\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    SetSupply(95);  // the starter motor
    ASSERT_GE(Log().WaitFor("supply floor: poweroff in 2 s"), 0) << Log().Text();
    SetSupply(124);
    ASSERT_GE(Log().WaitFor("supply floor: the supply is back at 12.4 V; the pending poweroff is cancelled (the "
                            "readings: 9.5 V"),
              0)
        << Log().Text();
    EXPECT_TRUE(Contains(History(), "decision: cancelled: poweroff at ")) << Joined(History());
    // Past the moment the power-off was due, nothing was asked.
    EXPECT_LT(m_bus.Logind().WaitFor("PowerOff", 0, 3s), 0) << m_bus.Logind().Text();
}

struct FloorRefusal {
    std::uint8_t power_type;
    std::uint8_t battery_option;
    int floor_mv;
    const char* shutdown;  // as the refusal names it
};

class FloorRefusalTest : public PolicyServiceTest, public testing::WithParamInterface<FloorRefusal> {};

// A floor the MCU's own low-battery shutdown would always beat stops the
// start, with the file's line and why.
TEST_P(FloorRefusalTest, AFloorNotAboveTheMcusShutdownStopsTheStart) {
    const FloorRefusal& refusal = GetParam();
    m_board.WithBoard([&](vrxsim::Board& board) {
        board.SetPowerType(refusal.power_type);
        if (refusal.power_type == 2) board.SetSupplyDecivolts(248);
        const std::uint8_t option[] = {refusal.battery_option};
        board.SetSettingValue(vrxsim::Setting::BatteryOption, option);
    });
    StartService("sleep_key = \"suspend\"\nsupply_floor_mv = " + std::to_string(refusal.floor_mv) + "\n");
    EXPECT_EQ(m_service->Wait(), 1) << Log().Text();
    EXPECT_TRUE(Log().Has("configuration refused: " + Config() + ":2: \"supply_floor_mv\" " +
                          std::to_string(refusal.floor_mv) + " mV is not above the MCU's low-battery shutdown at " +
                          refusal.shutdown + ": the MCU would cut the power before the floor acts"))
        << Log().Text();
}

INSTANTIATE_TEST_SUITE_P(
    PowerTypes, FloorRefusalTest,
    testing::Values(FloorRefusal{3, 1, 11000, "11.0 V (low-battery option 1, 12 V supply)"},
                    FloorRefusal{0, 0, 10000, "10.5 V (low-battery option 0, 12 V supply)"},
                    FloorRefusal{2, 3, 22000, "23.0 V (low-battery option 3, 24 V supply)"}));

// The modules listed in [ignition_off_modules] go off one by one while the
// ignition stays off, and those the service switched off come back with it.
class ModuleStagesTest : public RestartTest {
protected:
    std::uint8_t Module(vrxsim::Setting setting) {
        std::uint8_t value = 0;
        m_board.WithBoard([&](vrxsim::Board& board) { value = board.SettingValue(setting)[0]; });
        return value;
    }
    void SetModule(vrxsim::Setting setting, std::uint8_t value) {
        const std::uint8_t bytes[] = {value};
        m_board.WithBoard([&](vrxsim::Board& board) { board.SetSettingValue(setting, bytes); });
    }
};

TEST_F(ModuleStagesTest, GoOffInOrderAndOnlyThoseSwitchedOffComeBack) {
    using vrxsim::Setting;
    SetModule(Setting::Wifi, 0);  // off before the ignition goes off: left so
    Start("ignition_off = \"ignore\"\n[ignition_off_modules]\nbluetooth = 0.6\ngps = 0.2\nwifi = 1\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    SetIgnition(false);
    ASSERT_GE(Log().WaitFor("ignition off: modules off while the computer is up: gps in 0.2 s, bluetooth in 0.6 s, "
                            "wifi in 1 s (ignition_off_modules)"),
              0)
        << Log().Text();
    const int gps = Log().WaitFor("ignition off: gps switched off");
    const int bluetooth = Log().WaitFor("ignition off: bluetooth switched off");
    const int wifi = Log().WaitFor("ignition off: wifi is off already; left off");
    ASSERT_GE(gps, 0) << Log().Text();
    EXPECT_LT(gps, bluetooth) << Log().Text();
    EXPECT_LT(bluetooth, wifi) << Log().Text();
    EXPECT_EQ(Module(Setting::Gps), 0);
    EXPECT_EQ(Module(Setting::Bluetooth), 0);

    SetIgnition(true);
    ASSERT_GE(Log().WaitFor("ignition on: bluetooth switched on again (the service had switched it off)"), 0)
        << Log().Text();
    ASSERT_GE(Log().WaitFor("ignition on: gps switched on again"), 0) << Log().Text();
    EXPECT_EQ(Module(Setting::Gps), 1);
    EXPECT_EQ(Module(Setting::Bluetooth), 1);
    EXPECT_EQ(Module(Setting::Wifi), 0);
    EXPECT_FALSE(Log().Has("wifi switched on")) << Log().Text();
    EXPECT_TRUE(Contains(History(), "module: gps off: the ignition off")) << Joined(History());
    EXPECT_TRUE(Contains(History(), "module: gps on: the ignition on")) << Joined(History());
}

// Killed between two stages, the service goes on with the next at its
// original deadline, and still knows which module it switched off.
TEST_F(ModuleStagesTest, SurviveAKillAndComeBackOnWithTheIgnition) {
    using vrxsim::Setting;
    Start("ignition_off = \"ignore\"\n[ignition_off_modules]\ngps = 0\nbluetooth = 4\n");
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    const auto off = WallClock::now();
    SetIgnition(false);
    ASSERT_GE(Log().WaitFor("ignition off: gps switched off"), 0) << Log().Text();
    Kill();
    Restart();
    ASSERT_GE(Log().WaitFor("resumed: the modules' stages after the ignition off (gps, bluetooth)"), 0) << Log().Text();
    ASSERT_GE(Log().WaitFor("ignition off: bluetooth switched off"), 0) << Log().Text();
    EXPECT_GE(WallClock::now(), off + 4s);
    EXPECT_FALSE(Log().Has("ignition off: modules off while")) << Log().Text();
    EXPECT_EQ(Module(Setting::Bluetooth), 0);
    Kill();
    SetIgnition(true);
    Restart();
    ASSERT_GE(Log().WaitFor("ignition on: gps switched on again"), 0) << Log().Text();
    ASSERT_GE(Log().WaitFor("ignition on: bluetooth switched on again"), 0) << Log().Text();
    EXPECT_EQ(Module(Setting::Gps), 1);
    EXPECT_EQ(Module(Setting::Bluetooth), 1);
}

}  // namespace
