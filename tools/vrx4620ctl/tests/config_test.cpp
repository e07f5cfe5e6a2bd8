// config export, diff and apply: the real tool against simulated boards,
// whose request logs show what was written and whose state files show what
// they hold.
#include <gtest/gtest.h>

#include <board.h>
#include <protocol.h>
#include <simulated_board.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tool_process.h"

namespace vrxctl_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t COMMAND_SET_RTC_TIMER = 0x09;
constexpr std::uint8_t COMMAND_ALARM_TIMER = 0x13;
constexpr std::uint8_t COMMAND_WWAN = 0x15;
constexpr std::uint8_t COMMAND_FAN_MODE = 0x43;
constexpr std::uint8_t MCU_REFUSES = 7;

constexpr int EXIT_DIFFERS = 1;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_FILE = 12;
constexpr int EXIT_COMPARE_FAILED = 13;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two simulated boards, each with a state file that "save" writes, and a
// folder for settings files.
class TwoBoards : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vrx4620ctl-config-XXXXXX";
        m_folder = ::mkdtemp(name);
        for (int i = 0; i < 2; ++i) {
            vrxsim::Options options;
            options.drift = false;
            options.state_file = StateFile(i);
            m_boards[i] = std::make_unique<vrxsim::SimulatedBoard>(options);
            ASSERT_TRUE(m_boards[i]->Start());
        }
    }
    void TearDown() override {
        for (auto& board : m_boards) board.reset();
        fs::remove_all(m_folder);
    }

    std::string StateFile(int board) const { return m_folder / ("state-" + std::to_string(board)); }
    std::string File(const std::string& name) const { return m_folder / name; }
    std::string WriteSettings(const std::string& name, const std::string& text) const {
        std::ofstream(File(name)) << text;
        return File(name);
    }

    vrxsim::SimulatedBoard& Board(int board) { return *m_boards[board]; }

    ToolResult Run(int board, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--port", m_boards[board]->PortPath()});
        return RunTool(arguments);
    }

    // Runs on `board`, and saves the output to `name`.
    std::string Export(int board, const std::string& name, std::vector<std::string> options = {}) const {
        std::vector<std::string> arguments{"config", "export"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ToolResult result = Run(board, arguments);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return WriteSettings(name, result.out);
    }

    std::vector<vrxsim::ReceivedRequest> Writes(int board) const {
        std::vector<vrxsim::ReceivedRequest> writes;
        for (const vrxsim::ReceivedRequest& request : m_boards[board]->Requests()) {
            if (request.kind == vrx::KIND_SET) writes.push_back(request);
        }
        return writes;
    }

    fs::path m_folder;
    std::unique_ptr<vrxsim::SimulatedBoard> m_boards[2];
};

// Settings other than the defaults in every family, the delays both on and off.
const std::vector<std::vector<std::string>> VEHICLE_SETTINGS = {
    {"low-battery", "2"},        {"power-off-delay", "5m"},       {"power-on-delay", "30s"},
    {"power-on-delay", "off"},   {"wake-up-time", "06:30:15"},    {"rtc-wakeup", "on"},
    {"wwan", "1", "1", "1"},     {"wifi", "off", "off"},          {"bluetooth", "off"},
    {"gps", "off"},              {"usb", "1", "0", "1", "0"},     {"sim", "internal"},
    {"watchdog", "off", "45"},   {"outputs", "high", "low", "1", "0"},
    {"leds", "red", "off", "green", "off", "red"},                {"fan-values", "37", "0", "100"},
    {"fan-mode", "manual"},      {"ext-12v", "on"},               {"wake-on-lan", "on"},
};

TEST_F(TwoBoards, ExportedSettingsMakeAnotherBoardTheSameAndASecondApplyWritesNothing) {
    for (const std::vector<std::string>& setting : VEHICLE_SETTINGS) {
        std::vector<std::string> arguments{"set"};
        arguments.insert(arguments.end(), setting.begin(), setting.end());
        ASSERT_EQ(Run(0, arguments).exit_code, 0) << testing::PrintToString(setting);
    }
    const std::string vehicle = Export(0, "vehicle.toml");
    EXPECT_NE(ReadFile(vehicle).find("# board: MCU firmware VRX46M05"), std::string::npos) << ReadFile(vehicle);

    ToolResult differs = Run(1, {"config", "diff", vehicle});
    EXPECT_EQ(differs.exit_code, EXIT_DIFFERS) << differs.err;
    EXPECT_NE(differs.out.find("fan-mode: smart -> manual\n"), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("power-on-delay: 10 seconds (disabled) -> 30 seconds (disabled)\n"),
              std::string::npos) << differs.out;

    Board(1).ClearRequests();
    ToolResult applied = Run(1, {"config", "apply", vehicle});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_NE(applied.out.find("fan-mode: changed, smart -> manual\n"), std::string::npos) << applied.out;
    // The clock goes right before the wake-up time, from this computer's time.
    std::vector<vrxsim::ReceivedRequest> writes = Writes(1);
    auto wake_up = std::ranges::find(writes, COMMAND_ALARM_TIMER, &vrxsim::ReceivedRequest::command);
    ASSERT_NE(wake_up, writes.begin());
    ASSERT_NE(wake_up, writes.end());
    EXPECT_EQ(std::prev(wake_up)->command, COMMAND_SET_RTC_TIMER);

    ToolResult same = Run(1, {"config", "diff", vehicle});
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");

    Board(1).ClearRequests();
    ToolResult again = Run(1, {"config", "apply", vehicle});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(Writes(1).empty());
    EXPECT_NE(again.out.find(": 0 changed, 18 unchanged"), std::string::npos) << again.out;

    ASSERT_EQ(Run(0, {"save"}).exit_code, 0);
    ASSERT_EQ(Run(1, {"save"}).exit_code, 0);
    EXPECT_EQ(ReadFile(StateFile(1)), ReadFile(StateFile(0)));
    EXPECT_NE(ReadFile(StateFile(0)), "");
}

TEST_F(TwoBoards, AFileWithSomeSettingsLeavesTheOthersAlone) {
    ASSERT_EQ(Run(1, {"set", "watchdog", "off", "45"}).exit_code, 0);
    ASSERT_EQ(Run(1, {"set", "leds", "red", "red", "red", "red", "red"}).exit_code, 0);
    // The watchdog's time-out left out stays as the board has it.
    const std::string file = WriteSettings("some.toml", "fan-mode = \"manual\"\nwatchdog = \"on\"\n");
    ToolResult applied = Run(1, {"config", "apply", file});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out, "watchdog: changed, off, time-out 45 seconds -> on, time-out 45 seconds\n"
                           "fan-mode: changed, smart -> manual\n"
                           "applied " + file + ": 2 changed, 0 unchanged\n");
    EXPECT_EQ(Run(1, {"get", "--value", "leds"}).out, "LED1 red, LED2 red, LED3 red, LED4 red, LED5 red\n");
}

TEST_F(TwoBoards, DryRunWritesNothing) {
    const std::string file = WriteSettings("one.toml", "fan-mode = \"manual\"\n");
    Board(1).ClearRequests();
    ToolResult dry = Run(1, {"config", "apply", "--dry-run", file});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.out, "fan-mode: would change, smart -> manual\ndry run of " + file + ": 1 would change, 0 unchanged\n");
    EXPECT_TRUE(Writes(1).empty());
}

struct BadFile {
    std::string text;
    int line;
    std::string reason;
};

// Every file is refused whole, before the port is opened: not one request.
TEST_F(TwoBoards, AFileWithAnyProblemIsRefusedBeforeAnyWrite) {
    const BadFile cases[] = {
        {"fan-mode = \"manual\"\nfan-mod = \"smart\"\n", 2, "unknown setting 'fan-mod'; did you mean 'fan-mode'?"},
        {"fan-values = [37, 0, 101]\n", 1, "fan-values KIT takes 0..100, not '101'"},
        {"watchdog = [\"on\", 2]\n", 1, "watchdog [SECONDS] takes 3..255, not '2'"},
        {"power-off-delay = \"7m\"\n", 1, "power-off-delay takes 20s|1m|5m|10m|30m|1h|6h|18h [on|off], or on|off"},
        {"fan-mode = \"manual\"\nleds = [\"red\"]\nfan-mode = \"smart\"\n", 3, "fan-mode is given twice"},
        {"rtc-clock = \"now\"\n", 1, "rtc-clock cannot be kept in a file"},
        {"supply-voltage = 12\n", 1, "supply-voltage cannot be set"},
        {"[fan-mode]\nmode = 1\n", 1, "fan-mode takes smart|manual (or 0..1): a string, a number"},
        {"fan-mode = manual\n", 1, ""},
        {"watchdog = [\"on\", 30\u0421]\n", 1, "character U+0421 outside a string or a comment"},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.text);
        const std::string file = WriteSettings("bad.toml", "gps = \"off\"\n" + bad.text);
        for (const char* command : {"apply", "diff"}) {
            ToolResult result = Run(1, {"config", command, file});
            EXPECT_EQ(result.exit_code, EXIT_BAD_FILE);
            EXPECT_NE(result.err.find(file + ":" + std::to_string(bad.line + 1) + ": " + bad.reason),
                      std::string::npos) << result.err;
        }
        EXPECT_EQ(Board(1).RequestCount(), 0U);
    }
    ToolResult json = Run(1, {"--json", "config", "apply", File("missing.toml")});
    EXPECT_EQ(json.exit_code, EXIT_BAD_FILE);
    const nlohmann::json error = nlohmann::json::parse(json.out)["error"];
    EXPECT_EQ(error["name"], "bad_file");
    EXPECT_EQ(error["problems"][0]["line"], 0);
}

TEST_F(TwoBoards, ABoardThatRefusesOneWriteIsToldWhatWasWrittenAndWhatWasNot) {
    const std::string file = WriteSettings("refused.toml",
                                           "power-off-delay = \"1h\"\nwwan = [\"on\", \"on\", \"on\"]\n"
                                           "bluetooth = \"on\"\nleds = [\"green\", \"off\", \"off\", \"off\", \"off\"]\n"
                                           "fan-mode = \"manual\"\n");
    // The board that refuses it, once as text and once as JSON.
    vrxsim::Fault refuse;
    refuse.status = MCU_REFUSES;
    Board(0).InjectFault(vrx::KIND_SET, COMMAND_WWAN, refuse);
    Board(1).InjectFault(vrx::KIND_SET, COMMAND_WWAN, refuse);

    ToolResult text = Run(1, {"config", "apply", file});
    EXPECT_EQ(text.exit_code, EXIT_FAILED);
    EXPECT_EQ(text.out,
              "power-off-delay: changed, 20 seconds (disabled) -> 1 hour (enabled)\n"
              "wwan: failed, set wwan: MCU status 7: the board refused the request\n"
              "bluetooth: unchanged\n"
              "leds: not written\n"
              "fan-mode: not written\n")
        << text.out;
    EXPECT_EQ(text.err, "vrx4620ctl: applying " + file +
                            " stopped at wwan, which failed; written: power-off-delay; not written: leds, fan-mode\n");
    EXPECT_EQ(Run(1, {"get", "--value", "fan-mode"}).out, "smart\n");

    ToolResult json = Run(0, {"--json", "config", "apply", file});
    EXPECT_EQ(json.exit_code, EXIT_FAILED);
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["complete"], false);
    EXPECT_EQ(report["written"], (nlohmann::json{"power-off-delay"}));
    EXPECT_EQ(report["not_written"], (nlohmann::json{"leds", "fan-mode"}));
    EXPECT_EQ(report["settings"][1]["error"]["result"]["code"], MCU_REFUSES);
}

// A setting that cannot be read is neither "same" nor "differs", and apply
// writes nothing before it has read every setting of the file.
TEST_F(TwoBoards, ASettingThatCannotBeReadStopsDiffAndApplyBeforeAnyWrite) {
    const std::string file = WriteSettings("two.toml", "gps = \"off\"\nfan-mode = \"manual\"\n");
    vrxsim::Fault one_byte_too_many;
    one_byte_too_many.payload_length_delta = 1;
    Board(1).InjectFault(vrx::KIND_GET, COMMAND_FAN_MODE, one_byte_too_many);

    ToolResult diff = Run(1, {"config", "diff", file});
    EXPECT_EQ(diff.exit_code, EXIT_COMPARE_FAILED);
    EXPECT_EQ(diff.out, "");
    EXPECT_NE(diff.err.find("get fan-mode failed: DEV_ERR_BAD_RESPONSE"), std::string::npos) << diff.err;

    ToolResult apply = Run(1, {"config", "apply", file});
    EXPECT_EQ(apply.exit_code, EXIT_FAILED);
    EXPECT_NE(apply.err.find("get fan-mode (nothing was written) failed"), std::string::npos) << apply.err;
    EXPECT_TRUE(Writes(1).empty());
}

}  // namespace
}  // namespace vrxctl_test
