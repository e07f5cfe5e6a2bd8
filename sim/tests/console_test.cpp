// The console's command table, and the scenario it starts.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "VRX4620.h"
#include "board.h"
#include "sim_board_fixture.h"
#include "console.h"
#include "fault_table.h"

namespace vrxsim::test {
namespace {

struct ConsoleCase {
    const char* line;
    std::function<bool(const Board&)> holds;
};

const ConsoleCase CONSOLE_CASES[] = {
    {"ignition off", [](const Board& b) { return !b.Ignition(); }},
    {"voltage 11.2", [](const Board& b) { return b.NominalSupplyDecivolts() == 112; }},
    {"input 3 1", [](const Board& b) { return b.Inputs() == 0x04; }},
    {"inputs 0x5", [](const Board& b) { return b.Inputs() == 0x05; }},
    {"tilt 0.5 0 -1", [](const Board& b) { return b.Gsensor().Tilt().x == 0.5 && b.Gsensor().Tilt().z == -1.0; }},
    {"fan-temp 75", [](const Board& b) { return b.FanTemperature() == 75; }},
    {"power-type 3", [](const Board& b) { return b.PowerType() == 3; }},
    {"frequency 60", [](const Board& b) { return b.InputFrequency() == 60; }},
    {"  scenario   on ", [](const Board& b) { return b.ScenarioRunning(); }},
};

class ConsoleTest : public BoardTest {
protected:
    std::string Run(std::string_view line) {
        m_out.str("");
        EXPECT_EQ(m_console.Execute(line), Console::Outcome::Continue);
        return m_out.str();
    }

    std::ostringstream m_out;
    Console m_console{m_board, m_out};
};

TEST_F(ConsoleTest, CommandsChangeTheBoard) {
    for (const ConsoleCase& c : CONSOLE_CASES) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), "");
        bool holds = false;
        m_board.WithBoard([&](Board& b) { holds = c.holds(b); });
        EXPECT_TRUE(holds);
    }
}

TEST_F(ConsoleTest, BadLinesSayWhatIsWrong) {
    EXPECT_EQ(Run("frobnicate"), "unknown command \"frobnicate\"; type help for the list\n");
    EXPECT_EQ(Run("input 5 1"), "usage: input N 0|1\n");
    EXPECT_EQ(Run("ignition"), "usage: ignition on|off\n");
    EXPECT_EQ(Run("voltage 12 13"), "usage: voltage V\n");
    EXPECT_EQ(Run("voltage twelve"), "usage: voltage V\n");
    EXPECT_EQ(Run(""), "");
}

TEST_F(ConsoleTest, HelpListsEveryCommandAndStatusTheState) {
    const std::string help = Run("help");
    for (const ConsoleCommand& command : ConsoleCommands()) EXPECT_NE(help.find(command.name), std::string::npos);
    const std::string status = Run("status");
    EXPECT_NE(status.find("ignition: on"), std::string::npos);
    EXPECT_NE(status.find("leds: 0 0 0 0 0"), std::string::npos);
    EXPECT_EQ(m_console.Execute("quit"), Console::Outcome::Quit);
}

TEST_F(ConsoleTest, KeyAndAlarmSendEvents) {
    Run("key");
    EXPECT_EQ(Port().ReadThroughEnd(), (Bytes{0xF1, 0x00, 0x04, 0x01, 0x81, 0x08, 0xF2}));
    Run("alarm 0x01");
    EXPECT_EQ(Port().ReadThroughEnd(), (Bytes{0xF1, 0x00, 0x04, 0x03, 0x01, 0x38, 0xF2}));
}

// The console's fault lines reach the same table as the tests' own faults:
// what each named fault does to an answer is the fault table's business.
TEST_F(ConsoleTest, FaultLinesBendTheNextAnswersAndClearFaultsEndsThem) {
    EXPECT_EQ(Run("fault get 0x01 long 2"), "");
    EXPECT_EQ(Exchange(GET, 0x01), (Bytes{5, 0}));
    EXPECT_EQ(Exchange(GET, 0x01), (Bytes{5, 0}));
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5}) << "TIMES counts the answers";

    EXPECT_EQ(Run("fault set 0x17 refuse"), "");
    EXPECT_EQ(Exchange(SET, 0x17, {1}), Bytes{3});
    EXPECT_EQ(Exchange(SET, 0x17, {1}), OK) << "one answer by default";

    EXPECT_EQ(Run("fault get 0x02 short -1"), "");
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{});
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{});
    EXPECT_EQ(Run("fault get 0x02 off"), "");
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{2});

    Run("fault get 0x01 silent -1");
    Run("fault get 0x02 bad-crc -1");
    Run("clear-faults");
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5});
    EXPECT_EQ(Exchange(GET, 0x02), Bytes{2});
}

TEST_F(ConsoleTest, FaultLinesNameAKnownFaultAndHelpListsEveryOne) {
    const std::string usage = "usage: fault get|set CODE WHAT [TIMES]\n";
    EXPECT_EQ(Run("fault get 0x01 melt"), usage);
    EXPECT_EQ(Run("fault put 0x01 silent"), usage);
    EXPECT_EQ(Run("fault get 0x100 silent"), usage);
    EXPECT_EQ(Run("fault get 0x01 silent 0"), usage);
    EXPECT_EQ(Run("fault get 0x01"), usage);
    EXPECT_EQ(Exchange(GET, 0x01), Bytes{5}) << "a refused line injects nothing";
    const std::string help = Run("help");
    for (const NamedFault& fault : NamedFaults()) EXPECT_NE(help.find(fault.name), std::string::npos) << fault.name;
}

// Down from 12.4 V to 10.5 V and back up takes 38 steps; the fan
// temperature rises from 45 C to 75 C meanwhile. Each alarm goes out once,
// on the way past its threshold, not on the way back.
TEST(Scenario, RaisesEachAlarmOncePerCrossing) {
    Board board(false);
    board.SetScenario(true);
    int low_voltage = 0;
    int over_temperature = 0;
    for (int step = 0; step < 38; ++step) {
        const std::uint8_t alarms = board.StepScenario();
        if (alarms & VRX4620_ALARM_LOW_VOLTAGE) {
            ++low_voltage;
            EXPECT_EQ(board.NominalSupplyDecivolts(), 109);
        }
        if (alarms & VRX4620_ALARM_OVER_TEMPERATURE) {
            ++over_temperature;
            EXPECT_EQ(board.FanTemperature(), 71);
        }
    }
    EXPECT_EQ(low_voltage, 1);
    EXPECT_EQ(over_temperature, 1);
}

TEST(FanCurve, SmartModeFollowsTheTemperature) {
    Board board(false);
    board.SetFanTemperature(30);
    EXPECT_EQ(board.FanRpm()[0], 1500);  // 30 % of 5000
    board.SetFanTemperature(90);
    EXPECT_EQ(board.FanRpm()[0], 5000);
}

}  // namespace
}  // namespace vrxsim::test
