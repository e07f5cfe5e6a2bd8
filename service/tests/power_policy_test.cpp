// The power policy against the simulated board (the library connected to its
// pseudo-terminal, as the service connects it to its own socket) and a fake
// logind on a private bus.
#include <gtest/gtest.h>

#include <algorithm>

#include "VRX4620.h"
#include "board.h"
#include "power_policy.h"
#include "process_support.h"
#include "protocol.h"
#include "simulated_board.h"

namespace vrxd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vrxdtest::LineBook;

constexpr const char* INHIBIT = "Inhibit what=sleep:shutdown who=vrx4620d mode=delay";
constexpr std::array<const char*, ALARM_COUNT> ALARM_NAMES{"Over voltage", "Lower voltage", "Over temperature",
                                                           "Lower temperature", "Fan error"};

class PolicyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ::setenv("VRX4620_PORT", m_board.PortPath().c_str(), 1);
        m_board.WithBoard([](vrxsim::Board& board) { board.SetSupplyDecivolts(124); });
    }

    void TearDown() override {
        m_policy.reset();
        m_bus.reset();
        m_board.Stop();
        vrxdtest::RemoveTree(m_directory);
    }

    void StartPolicy(const std::string& toml, std::vector<std::string> fake_logind_arguments = {}) {
        m_bus = std::make_unique<vrxdtest::PrivateBus>(std::move(fake_logind_arguments));
        ASSERT_TRUE(m_bus->Ready()) << m_bus->Logind().Text();
        StartPolicyAlone(toml);
        ASSERT_GE(m_log.WaitFor("logind: holding a delay inhibitor"), 0) << m_log.Text();
        ASSERT_GE(Logind().WaitFor(INHIBIT), 0) << Logind().Text();  // its line read too
        ASSERT_GE(m_log.WaitFor("ignition: on"), 0) << m_log.Text();
    }

    // Without a bus of its own: DBUS_SYSTEM_BUS_ADDRESS is the test's to set.
    void StartPolicyAlone(const std::string& toml) {
        const ConfigLoad load = ParseServiceConfig(toml, "test.toml");
        ASSERT_TRUE(load.config) << load.error;
        PolicyTiming timing;
        timing.ignition_poll = 50ms;
        timing.polls_per_delay_off_check = 2;
        m_policy = std::make_unique<PowerPolicy>(*load.config, PolicyLog([this](const std::string& line) { m_log.Add(line); }),
                                                 timing);
        std::string error;
        ASSERT_TRUE(m_policy->Start(error)) << error;
    }

    const LineBook& Logind() const { return m_bus->Logind(); }
    void PressSleepKey() { m_board.SendEvent(vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP}); }
    void RaiseAlarm(std::uint8_t code) { m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {code}); }
    void SetIgnition(bool on) {
        m_board.WithBoard([on](vrxsim::Board& board) { board.SetIgnition(on); });
    }
    bool Recorded(RecordKind kind, const std::string& text) const {
        const auto entries = m_policy->Record().Snapshot();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const RecordEntry& entry) { return entry.kind == kind && entry.text == text; });
    }
    // Waits for `text` in the log; fails the test with the whole log when it does not come.
    int ExpectLog(const std::string& text, std::size_t from = 0) {
        const int line = m_log.WaitFor(text, from);
        EXPECT_GE(line, 0) << "no \"" << text << "\" in the log:\n" << m_log.Text();
        return line;
    }
    int ExpectLogind(const std::string& text, std::size_t from = 0) {
        const int line = Logind().WaitFor(text, from);
        EXPECT_GE(line, 0) << "no \"" << text << "\" from logind:\n" << Logind().Text() << "log:\n" << m_log.Text();
        return line;
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    std::unique_ptr<vrxdtest::PrivateBus> m_bus;
    LineBook m_log;
    std::unique_ptr<PowerPolicy> m_policy;
    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
};

struct Method {
    const char* setting;  // as in the configuration
    const char* call;     // logind's method
};

class SleepKeyTest : public PolicyTest, public testing::WithParamInterface<Method> {};

TEST_P(SleepKeyTest, CallsLogindNonInteractivelyWhileHoldingTheInhibitor) {
    const std::string action = GetParam().setting;
    StartPolicy("sleep_key = \"" + action + "\"\n");
    PressSleepKey();
    const int inhibit = Logind().WaitFor(INHIBIT);
    const int call = ExpectLogind(std::string(GetParam().call) + " interactive=false");
    ASSERT_GE(call, 0);
    EXPECT_LT(inhibit, call);
    ExpectLog("sleep key: pressed");
    ExpectLog("sleep key: " + action + " now (sleep_key = " + action + ")");
    ExpectLog("action: " + action + " accepted by logind");
    // The service let go of its inhibitor before the computer went down.
    ExpectLogind("inhibitors released", static_cast<std::size_t>(call));
    EXPECT_FALSE(Logind().Has("inhibitor delay over"));
    EXPECT_TRUE(Recorded(RecordKind::Event, "Sleep Key"));
    EXPECT_TRUE(Recorded(RecordKind::Action, action + ": the sleep key"));
    if (action != "poweroff") {
        // Awake again, it holds a new inhibitor for the next time.
        const int awake = ExpectLogind("PrepareForSleep false");
        ExpectLogind(INHIBIT, static_cast<std::size_t>(awake));
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, SleepKeyTest,
                         testing::Values(Method{"suspend", "Suspend"}, Method{"hibernate", "Hibernate"},
                                         Method{"poweroff", "PowerOff"}));

TEST_F(PolicyTest, IgnoredSleepKeyCallsNothing) {
    StartPolicy("sleep_key = \"ignore\"\n");
    PressSleepKey();
    ExpectLog("sleep key: ignored (sleep_key = ignore)");
    EXPECT_EQ(Logind().Lines(), (std::vector<std::string>{"ready", INHIBIT}));
    EXPECT_TRUE(Recorded(RecordKind::Event, "Sleep Key"));
}

TEST_F(PolicyTest, WithoutASystemBusTheActionFailsAndTheLogSaysSoOnce) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_directory + "/no-bus").c_str(), 1);
    StartPolicyAlone("");
    ExpectLog("logind: no system bus");
    PressSleepKey();
    ExpectLog("action: suspend failed: no system bus");
    PressSleepKey();
    const int second = ExpectLog("sleep key: pressed", static_cast<std::size_t>(ExpectLog("action: suspend failed")) + 1);
    ExpectLog("action: suspend failed: no system bus", static_cast<std::size_t>(second));
    const auto lines = m_log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("logind: no system bus") != std::string::npos; }),
              1) << m_log.Text();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(PolicyTest, ARestartedLogindGetsANewInhibitorAndTheNextAction) {
    StartPolicy("");
    ASSERT_TRUE(m_bus->RestartLogind());
    ExpectLog("logind: on the bus again");
    ExpectLogind(INHIBIT);
    PressSleepKey();
    ExpectLogind("Suspend interactive=false");
    ExpectLogind("inhibitors released");
}

TEST_F(PolicyTest, RefusedSuspendIsLogged) {
    StartPolicy("", {"--fail", "Suspend"});
    PressSleepKey();
    ExpectLog("action: suspend failed: refused by the test (org.freedesktop.DBus.Error.AccessDenied)");
}

class IgnitionOffTest : public PolicyTest, public testing::WithParamInterface<Method> {};

TEST_P(IgnitionOffTest, ActsAfterItsDelay) {
    const std::string action = GetParam().setting;
    StartPolicy("ignition_off = \"" + action + "\"\nignition_off_delay = 0.5\n");
    const auto off_at = Clock::now();
    SetIgnition(false);
    const int decision = ExpectLog("ignition off: " + action + " in 0.5 s unless the ignition comes back (ignition_off = " +
                                   action + ", ignition_off_delay = 0.5 s)");
    EXPECT_GT(decision, ExpectLog("ignition: off"));
    ASSERT_GE(ExpectLogind(std::string(GetParam().call) + " interactive=false"), 0);
    EXPECT_GE(Clock::now() - off_at, 500ms);
    ExpectLog("action: " + action + " (the ignition off for 0.5 s)");
    EXPECT_TRUE(Recorded(RecordKind::Event, "ignition off"));
    EXPECT_TRUE(Recorded(RecordKind::Action, action + ": the ignition off for 0.5 s"));
}

INSTANTIATE_TEST_SUITE_P(Actions, IgnitionOffTest,
                         testing::Values(Method{"poweroff", "PowerOff"}, Method{"suspend", "Suspend"}));

TEST_F(PolicyTest, IgnitionBackWithinTheDelayCancelsTheAction) {
    StartPolicy("ignition_off_delay = 2\n");
    SetIgnition(false);
    ExpectLog("ignition off: poweroff in 2 s");
    SetIgnition(true);
    ExpectLog("ignition on: the pending poweroff is cancelled (the ignition came back within ignition_off_delay = 2 s)");
    // Past the moment the power-off was due, nothing was called.
    EXPECT_LT(Logind().WaitFor("PowerOff", 0, 3s), 0) << Logind().Text();
    EXPECT_TRUE(Recorded(RecordKind::Event, "ignition on"));
}

TEST_F(PolicyTest, IgnoredIgnitionOffCallsNothing) {
    StartPolicy("ignition_off = \"ignore\"\n");
    SetIgnition(false);
    ExpectLog("ignition off: ignored (ignition_off = ignore)");
    EXPECT_EQ(Logind().Lines(), (std::vector<std::string>{"ready", INHIBIT}));
}

struct AlarmCase {
    std::size_t bit;
    bool poweroff;
};

class AlarmTest : public PolicyTest, public testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmTest, LogsOrPowersOffAfterItsDelay) {
    const std::string key(ALARM_KEYS[GetParam().bit]);
    const std::string name = ALARM_NAMES[GetParam().bit];
    const auto code = static_cast<std::uint8_t>(1U << GetParam().bit);
    char code_text[8];
    std::snprintf(code_text, sizeof code_text, "0x%02X", code);
    if (GetParam().poweroff) {
        StartPolicy("[alarms]\n" + key + " = \"poweroff\"\n" + key + "_delay = 0.3\n");
        const auto raised_at = Clock::now();
        RaiseAlarm(code);
        ExpectLog("alarm " + std::string(code_text) + ": " + name);
        ExpectLog("alarm " + name + ": poweroff in 0.3 s (alarms." + key + " = poweroff, " + key + "_delay = 0.3 s)");
        ASSERT_GE(ExpectLogind("PowerOff interactive=false"), 0);
        EXPECT_GE(Clock::now() - raised_at, 300ms);
        ExpectLog("action: poweroff (the alarm " + name + ")");
    } else {
        // Logged with no delay: a power-off by mistake would come before the key's suspend.
        StartPolicy("[alarms]\n" + key + " = \"log\"\n" + key + "_delay = 0\n");
        RaiseAlarm(code);
        ExpectLog("alarm " + name + ": logged only (alarms." + key + " = log)");
        PressSleepKey();
        ExpectLogind("Suspend interactive=false");
        EXPECT_FALSE(Logind().Has("PowerOff")) << Logind().Text();
    }
    EXPECT_TRUE(Recorded(RecordKind::Event, name));
}

INSTANTIATE_TEST_SUITE_P(EachAlarm, AlarmTest,
                         testing::Values(AlarmCase{0, false}, AlarmCase{0, true}, AlarmCase{1, false},
                                         AlarmCase{1, true}, AlarmCase{2, false}, AlarmCase{2, true},
                                         AlarmCase{3, false}, AlarmCase{3, true}, AlarmCase{4, false},
                                         AlarmCase{4, true}));

TEST_F(PolicyTest, AlarmByDefaultIsOnlyLoggedAndUnknownBitsAreNamedAsSuch) {
    StartPolicy("");
    RaiseAlarm(0x13);
    ExpectLog("alarm 0x13: Over voltage, Lower voltage, Fan error");
    ExpectLog("alarm Over voltage: logged only (alarms.over_voltage = log)");
    ExpectLog("alarm Lower voltage: logged only (alarms.low_voltage = log)");
    ExpectLog("alarm Fan error: logged only (alarms.fan_error = log)");
    RaiseAlarm(0xE0);
    ExpectLog("alarm 0xE0: no known alarm bit, nothing to do");
    EXPECT_TRUE(Recorded(RecordKind::Event, "Over voltage, Lower voltage, Fan error"));
}

TEST_F(PolicyTest, WakeUpTimeIsArmedBeforeThePowerGoesOff) {
    StartPolicy("wake_at = \"06:30:00\"\nignition_off_delay = 0\n");
    m_board.ClearRequests();
    SetIgnition(false);
    const int call = ExpectLogind("PowerOff interactive=false");
    ASSERT_GE(call, 0);
    // The fake powers off once the inhibitor is released: by then the MCU has it all.
    ASSERT_GE(ExpectLogind("inhibitors released", static_cast<std::size_t>(call)), 0);
    std::vector<vrxsim::ReceivedRequest> writes;
    for (const auto& request : m_board.Requests()) {
        if (request.kind == vrx::KIND_SET) writes.push_back(request);
    }
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].command, 0x09);  // SetRTCTimer: the MCU's clock from the local time
    EXPECT_EQ(writes[0].payload.size(), 3u);
    EXPECT_EQ(writes[1].command, 0x13);  // SetAlarmTimer
    EXPECT_EQ(writes[1].payload, (std::vector<std::uint8_t>{6, 30, 0}));
    EXPECT_EQ(writes[2].command, 0x1B);  // SetRTCControl(1)
    EXPECT_EQ(writes[2].payload, (std::vector<std::uint8_t>{1}));
    ExpectLog("wake-up: armed for 06:30:00");
}

TEST_F(PolicyTest, WithoutWakeAtNothingIsWrittenToTheBoard) {
    StartPolicy("ignition_off_delay = 0\n");
    m_board.ClearRequests();
    SetIgnition(false);
    ExpectLogind("inhibitors released");
    for (const auto& request : m_board.Requests()) EXPECT_NE(request.kind, vrx::KIND_SET);
}

TEST_F(PolicyTest, HooksSeeEachEventAndAction) {
    const std::string hooks = m_directory + "/hooks";
    const std::string out = m_directory + "/out";
    ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    vrxdtest::WriteFile(hooks + "/record",
                        "#!/bin/sh\n"
                        "env | grep '^VRX4620_' | grep -v -e '^VRX4620_PORT=' -e '^VRX4620_TRACE=' | sort > " + out +
                            "/$VRX4620_EVENT${VRX4620_ACTION:+-$VRX4620_ACTION}\n"
                            "echo \"ran for $VRX4620_EVENT\"\n",
                        true);
    StartPolicy("hook_dir = \"" + hooks + "\"\nignition_off_delay = 60\n[alarms]\nlow_voltage = \"log\"\n");
    PressSleepKey();
    ExpectLog("hook record: ran for action");
    RaiseAlarm(0x06);
    ExpectLog("hook record: ran for alarm");
    SetIgnition(false);
    ExpectLog("hook record: ran for ignition_off");
    SetIgnition(true);
    ExpectLog("hook record: ran for ignition_on");
    ExpectLog("hook record: ran for sleep_key");
    const std::string supply = "VRX4620_SUPPLY_MV=12400\n";
    EXPECT_EQ(vrxdtest::ReadWholeFile(out + "/sleep_key"), "VRX4620_EVENT=sleep_key\n" + supply);
    EXPECT_EQ(vrxdtest::ReadWholeFile(out + "/action-suspend"),
              "VRX4620_ACTION=suspend\nVRX4620_EVENT=action\n" + supply);
    EXPECT_EQ(vrxdtest::ReadWholeFile(out + "/alarm"),
              "VRX4620_ALARM=low_voltage,over_temperature\nVRX4620_EVENT=alarm\n" + supply);
    EXPECT_EQ(vrxdtest::ReadWholeFile(out + "/ignition_off"), "VRX4620_EVENT=ignition_off\n" + supply);
    EXPECT_EQ(vrxdtest::ReadWholeFile(out + "/ignition_on"), "VRX4620_EVENT=ignition_on\n" + supply);
}

TEST_F(PolicyTest, SlowHookNeitherHoldsThePolicyNorOutlivesItsLimit) {
    const std::string hooks = m_directory + "/hooks";
    ASSERT_EQ(::mkdir(hooks.c_str(), 0755), 0);
    vrxdtest::WriteFile(hooks + "/slow", "#!/bin/sh\necho started\nsleep 60\n", true);
    StartPolicy("hook_dir = \"" + hooks + "\"\nhook_timeout = 1\nsleep_key = \"ignore\"\n");
    RaiseAlarm(0x01);
    ExpectLog("hook slow: started");
    // The policy goes on while the hook runs.
    PressSleepKey();
    const int ignored = ExpectLog("sleep key: ignored");
    EXPECT_GT(ExpectLog("hook slow: killed after its time limit (hook_timeout = 1 s)"), ignored) << m_log.Text();
}

TEST_F(PolicyTest, WarnsWhenTheMcuWouldCutThePowerBeforeTheShutdownIsOver) {
    ASSERT_EQ(Connect(), DEV_OK);
    ASSERT_EQ(SetDelayTimeOption(0, 1, 0, 0), DEV_OK);  // delay-off after 20 seconds
    Disconnect();
    StartPolicy("ignition_off_delay = 10\n");
    ExpectLog("MCU delay-off: warning: the MCU cuts the power 20 seconds after the ignition goes off, before the "
              "service's ignition_off_delay of 10 s plus 30 s for the shutdown");
    // A change while the service runs is read again.
    ASSERT_EQ(SetDelayTimeOption(2, 1, 0, 0), DEV_OK);
    ExpectLog("MCU delay-off: the MCU cuts the power 5 minutes after the ignition goes off, after the service's "
              "ignition_off_delay of 10 s plus 30 s for the shutdown");
    ASSERT_EQ(SetDelayTimeOption(2, 0, 0, 0), DEV_OK);
    ExpectLog("MCU delay-off: disabled; the MCU does not cut the power when the ignition goes off");
}

}  // namespace
}  // namespace vrxd
