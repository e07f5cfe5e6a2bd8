// The real vrx4620ctl binary against the simulated board over a pseudo-terminal.
#include <gtest/gtest.h>

#include <board.h>
#include <simulated_board.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <sstream>

#include "tool_fixture.h"
#include "settings_table.h"
#include "tool_process.h"

namespace vrxctl_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t KIND_GET = 0x02;
constexpr std::uint8_t EVENT_KEY = 0x01;
constexpr std::uint8_t EVENT_SYSTEM_ALARM = 0x03;
constexpr std::uint8_t KEY_CODE_SLEEP = 0x81;
constexpr std::uint8_t COMMAND_SET_RTC_TIMER = 0x09;
constexpr std::uint8_t COMMAND_GET_FAN_RPM = 0x42;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_WRONG_USAGE = 2;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ToolAgainstBoard : public WithSimulatedBoard {
protected:
    nlohmann::json RunJson(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "--json");
        ToolResult result = Run(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return nlohmann::json::parse(result.out);
    }
};

TEST_F(ToolAgainstBoard, InfoNamesTheBoardsIdentityAsTheUtilityDoes) {
    Board().WithBoard([](vrxsim::Board& board) {
        board.SetIdentity({.mcu_version = 7,
                           .pcb_revision = 1,
                           .dtp_version = 4,
                           .boot_loader = 9,
                           .power_board = 2,
                           .expansion_boards = 0x1A});
    });
    ToolResult result = Run({"info"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     "library version:          1.1",
                                     "MCU firmware:             VRX46M07",
                                     "PCB revision:             B",
                                     "MCU DTP version:          4",
                                     "MCU boot loader version:  9",
                                     "power board version:      2",
                                     "expansion board ids:      first 2, second 3",
                                 }));
}

TEST_F(ToolAgainstBoard, StatusShowsEveryValueAlignedAndAsJson) {
    Board().WithBoard([](vrxsim::Board& board) {
        board.SetSupplyDecivolts(131);
        board.SetInputs(0x05);
        board.SetIgnition(false);
    });
    ToolResult text = Run({"status"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    std::vector<std::string> lines = Lines(text.out);
    EXPECT_EQ(lines.size(), vrxctl::SettingNames(&vrxctl::Setting::Readable).size());
    std::size_t value_column = lines.front().find_first_not_of(' ', lines.front().find(':') + 1);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_not_of(' ', line.find(':') + 1), value_column) << line;
    }
    EXPECT_NE(text.out.find("supply voltage:           13.1 V\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ignition:                 off\n"), std::string::npos);
    EXPECT_NE(text.out.find("digital inputs:           GPI1 high, GPI2 low, GPI3 high, GPI4 low\n"), std::string::npos);

    nlohmann::json status = RunJson({"status"});
    EXPECT_EQ(status["supply_voltage"]["millivolts"], 13100);
    EXPECT_EQ(status["ignition"]["state"], false);
    EXPECT_EQ(status["mcu_firmware"]["version_meaning"], "VRX46M05");
    EXPECT_TRUE(status["fan_rpm"]["cpu"].is_number());
}

TEST_F(ToolAgainstBoard, StatusShowsAFailedValueAndGoesOn) {
    vrxsim::Fault one_byte_too_many;
    one_byte_too_many.payload_length_delta = 1;
    Board().InjectFault(KIND_GET, COMMAND_GET_FAN_RPM, one_byte_too_many);
    ToolResult text = Run({"status"});
    EXPECT_EQ(text.exit_code, EXIT_FAILED);
    EXPECT_NE(text.out.find("fan speeds:               ? (DEV_ERR_BAD_RESPONSE: "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("wake-on-LAN:"), std::string::npos);

    ToolResult json = Run({"--json", "status"});
    EXPECT_EQ(json.exit_code, EXIT_FAILED);
    nlohmann::json status = nlohmann::json::parse(json.out);
    EXPECT_EQ(status["fan_rpm"]["error"]["result"]["name"], "DEV_ERR_BAD_RESPONSE");
    EXPECT_EQ(status["fan_mode"]["mode_meaning"], "smart");
}

struct SetCase {
    std::vector<std::string> set;  // setting and values
    std::string shown;             // what get prints afterwards
};

class SetThenGet : public ToolAgainstBoard, public testing::WithParamInterface<SetCase> {};

TEST_P(SetThenGet, ReadsBackWhatWasSet) {
    const SetCase& c = GetParam();
    std::vector<std::string> set_arguments{"set"};
    set_arguments.insert(set_arguments.end(), c.set.begin(), c.set.end());
    ToolResult set = Run(set_arguments);
    ASSERT_EQ(set.exit_code, 0) << set.err;
    ToolResult get = Run({"get", c.set.front()});
    ASSERT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(get.out.substr(get.out.find(": ") + 2), c.shown + "\n");
    EXPECT_EQ(set.out, get.out);
}

// Every value differs from the board's default, so a write that does nothing fails.
const SetCase SET_CASES[] = {
    {{"low-battery", "2"},
     "2 (12 V supply: start-up 12.5 V, shutdown 11.0 V; 24 V supply: start-up 25.0 V, shutdown 22.0 V)"},
    {{"power-off-delay", "5m"}, "5 minutes (enabled)"},
    {{"power-on-delay", "15", "min"}, "15 minutes (enabled)"},
    {{"wake-up-time", "06:30:15"}, "06:30:15"},
    {{"rtc-wakeup", "on"}, "on"},
    {{"wwan", "1", "0", "1"}, "WWAN 1 on, WWAN wake-up 1 off, WWAN 2 on"},
    {{"wifi", "off", "off"}, "WiFi 1 off, second WiFi switch off"},
    {{"bluetooth", "off"}, "off"},
    {{"gps", "0"}, "off"},
    {{"usb", "1", "0", "1", "0"}, "switch 1 on, switch 2 off, switch 3 on, switch 4 off"},
    {{"sim", "internal"}, "internal"},
    {{"watchdog", "on", "45"}, "on, time-out 45 seconds"},
    {{"outputs", "high", "low", "1", "0"}, "GPO1 high, GPO2 low, GPO3 high, GPO4 low"},
    {{"leds", "red", "off", "green", "off", "red"}, "LED1 red, LED2 off, LED3 green, LED4 off, LED5 red"},
    {{"fan-values", "37", "0", "100"}, "CPU 37, top 0, kit 100"},
    {{"fan-mode", "manual"}, "manual"},
    {{"ext-12v", "on"}, "on"},
    {{"wake-on-lan", "on"}, "on"},
};
INSTANTIATE_TEST_SUITE_P(EverySetting, SetThenGet, testing::ValuesIn(SET_CASES),
                         [](const testing::TestParamInfo<SetCase>& param_info) {
                             std::string name = param_info.param.set.front();
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(ToolAgainstBoard, ADelayChangeKeepsTheOtherDelay) {
    ASSERT_EQ(Run({"set", "power-on-delay", "30s"}).exit_code, 0);
    ASSERT_EQ(Run({"set", "power-off-delay", "1h"}).exit_code, 0);
    ASSERT_EQ(Run({"set", "power-off-delay", "off"}).exit_code, 0);
    EXPECT_EQ(Run({"get", "power-on-delay"}).out, "power-on delay: 30 seconds (enabled)\n");
    EXPECT_EQ(Run({"get", "power-off-delay"}).out, "power-off delay: 1 hour (disabled)\n");
}

TEST_F(ToolAgainstBoard, WatchdogKeepsItsTimeOutWhenOnlySwitched) {
    ASSERT_EQ(Run({"set", "watchdog", "on", "45"}).exit_code, 0);
    EXPECT_EQ(Run({"set", "watchdog", "off"}).out, "watchdog: off, time-out 45 seconds\n");
}

TEST_F(ToolAgainstBoard, RtcClockIsSetThoughItCannotBeRead) {
    ToolResult result = Run({"set", "rtc-clock", "14:05:09"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "RTC clock: 14:05:09\n");
    std::vector<vrxsim::ReceivedRequest> requests = Board().Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().command, COMMAND_SET_RTC_TIMER);
    EXPECT_EQ(requests.back().payload, (std::vector<std::uint8_t>{14, 5, 9}));
}

TEST_F(ToolAgainstBoard, JsonOutputsParse) {
    nlohmann::json info = RunJson({"info"});
    EXPECT_EQ(info["library_version"]["text"], "1.1");
    nlohmann::json voltage = RunJson({"get", "supply-voltage"});
    EXPECT_EQ(voltage["supply_voltage"]["millivolts"], 12400);
    nlohmann::json leds = RunJson({"set", "leds", "red", "off", "green", "off", "red"});
    EXPECT_EQ(leds["leds"]["led3"], 2);
    EXPECT_EQ(leds["leds"]["led3_meaning"], "green");
    nlohmann::json saved = RunJson({"save"});
    EXPECT_EQ(saved["command"], "save");
}

TEST_F(ToolAgainstBoard, GsensorRegistersReadWriteAndAxes) {
    ToolResult written = Run({"gsensor", "write", "POWER_CTL", "0x08"});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(Run({"gsensor", "read", "45"}).out, "08 \n");
    EXPECT_EQ(Run({"gsensor", "read", "0", "1"}).out, "E5 \n");
    // Full scale +-2 g gives 256 counts per g, +-4 g 128.
    const std::pair<std::string, int> ranges[] = {{"00", 256}, {"01", 128}};
    for (const auto& [data_format, counts_per_g] : ranges) {
        ASSERT_EQ(Run({"gsensor", "write", "DATA_FORMAT", data_format}).exit_code, 0);
        nlohmann::json axes = RunJson({"gsensor", "axes"});
        EXPECT_EQ(axes["lsb_per_g"], counts_per_g);
        EXPECT_EQ(axes["z"]["lsb"], counts_per_g);
        EXPECT_DOUBLE_EQ(axes["z"]["g"].get<double>(), 1.0);
        EXPECT_EQ(axes["x"]["lsb"], 0);
    }
}

TEST_F(ToolAgainstBoard, WrongArgumentsNeverReachTheBoard) {
    const std::vector<std::vector<std::string>> wrong_calls = {
        {"set", "leds", "red", "off", "blue", "off", "red"},
        {"set", "leds", "red"},
        {"set", "fan-values", "37", "0", "101"},
        {"set", "power-off-delay", "7m"},
        {"set", "power-on-delay", "18h"},
        {"set", "watchdog", "on", "2"},
        {"set", "wake-up-time", "24:00:00"},
        {"set", "no-such-setting", "1"},
        {"get", "rtc-clock"},
        {"gsensor", "read", "58"},
        {"gsensor", "read", "0", "128"},
        {"gsensor", "write", "0", "0A"},
        {"gsensor", "write", "45", "0G"},
        {"gsensor", "write", "57", "01", "02"},
        {"no-such-command"},
    };
    for (const std::vector<std::string>& call : wrong_calls) {
        ToolResult result = Run(call);
        EXPECT_EQ(result.exit_code, EXIT_WRONG_USAGE) << testing::PrintToString(call);
        EXPECT_FALSE(result.err.empty()) << testing::PrintToString(call);
    }
    EXPECT_NE(Run({"set", "leds", "red", "off", "blue", "off", "red"}).err.find("off|red|green"), std::string::npos);
    EXPECT_EQ(Board().RequestCount(), 0U);
}

// Ctrl-C and a service manager's stop end it alike, whichever of its threads
// the signal reaches.
TEST_F(ToolAgainstBoard, MonitorPrintsEventsUntilStopped) {
    for (const int stop : {SIGTERM, SIGINT}) {
        ToolProcess monitor(WithPort({"monitor"}));
        ASSERT_TRUE(monitor.Started());
        ASSERT_TRUE(monitor.ReadUntil(
            [](const ToolResult& so_far) { return so_far.err.find("monitoring events") != std::string::npos; }, 10s));
        Board().SendEvent(EVENT_SYSTEM_ALARM, {0x03});
        Board().SendEvent(EVENT_KEY, {KEY_CODE_SLEEP});
        EXPECT_TRUE(monitor.ReadUntil([](const ToolResult& so_far) { return Lines(so_far.out).size() >= 2; }, 10s));
        monitor.Signal(stop);
        ToolResult result = monitor.Finish();
        EXPECT_EQ(result.exit_code, 0) << strsignal(stop);
        std::string out = result.out;
        EXPECT_NE(out.find(" alarm 0x03: Over voltage, Lower voltage\n"), std::string::npos) << out;
        EXPECT_NE(out.find(" Sleep Key\n"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace vrxctl_test
