// The command line as a user meets it: version, help, misspelt names, bare
// values, one LED or output at a time, and the completion script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <board.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "tool_fixture.h"
#include "command_output.h"

namespace vrxctl_test {
namespace {

constexpr int EXIT_WRONG_USAGE = 2;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct UsageCase {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;  // a part of standard output, or empty
    std::string err;  // a part of standard error, or empty
};

class CommandLine : public WithSimulatedBoard, public testing::WithParamInterface<UsageCase> {};

TEST_P(CommandLine, AnswersWithoutTheBoard) {
    const UsageCase& c = GetParam();
    ToolResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_TRUE(Contains(result.out, c.out)) << result.out;
    EXPECT_TRUE(Contains(result.err, c.err)) << result.err;
    EXPECT_EQ(Board().RequestCount(), 0U);
}

const UsageCase USAGE_CASES[] = {
    {{"--version"}, 0, "vrx4620ctl 1.1\nlibVRX4620 1.1\n", ""},
    {{}, EXIT_WRONG_USAGE, "Usage: vrx4620ctl [OPTIONS] [SUBCOMMAND]", ""},
    {{"stauts"}, EXIT_WRONG_USAGE, "", "unknown command 'stauts'; did you mean 'status'?\n"},
    {{"gsensor", "raed", "0"}, EXIT_WRONG_USAGE, "", "unknown command 'raed'; did you mean 'read'?\n"},
    {{"frobnicate"}, EXIT_WRONG_USAGE, "", "unknown command 'frobnicate'\n"},
    {{"get", "supply-voltag"}, EXIT_WRONG_USAGE, "",
     "unknown setting 'supply-voltag'; did you mean 'supply-voltage'?\n"},
    {{"set", "wake-on-lna", "on"}, EXIT_WRONG_USAGE, "",
     "unknown setting 'wake-on-lna'; did you mean 'wake-on-lan'?\n"},
    {{"set", "lde", "1", "red"}, EXIT_WRONG_USAGE, "", "did you mean 'led'?\n"},
    {{"get", "rtc-clock"}, EXIT_WRONG_USAGE, "", "setting 'rtc-clock' cannot be read\n"},
    {{"set", "inputs", "1"}, EXIT_WRONG_USAGE, "", "setting 'inputs' cannot be changed\n"},
    {{"set", "output", "5", "high"}, EXIT_WRONG_USAGE, "", "output takes N low|high (or 0..1) (N 1..4), not '5 high'"},
    {{"--json", "stauts"}, EXIT_WRONG_USAGE,
     R"({"error":{"code":2,"name":"usage","message":"unknown command 'stauts'; did you mean 'status'?"}})", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(USAGE_CASES));

// Every command's help: its examples and the options that come before it.
TEST(CommandHelp, ShowsExamplesAndTheGlobalOptions) {
    const std::vector<std::vector<std::string>> commands = {
        {"info"},    {"status"},          {"get"},           {"set"},          {"load-defaults"},
        {"save"},    {"gsensor"},         {"gsensor", "read"}, {"gsensor", "write"}, {"gsensor", "axes"},
        {"monitor"}, {"bios"},            {"completion"},    {"service"},      {"service", "status"},
        {"service", "hold"}, {"service", "release"},
    };
    for (std::vector<std::string> command : commands) {
        std::string line;
        for (const std::string& word : command) line += " " + word;
        command.push_back("--help");
        ToolResult help = RunTool(command);
        EXPECT_EQ(help.exit_code, 0) << line;
        EXPECT_TRUE(Contains(help.out, "Examples:\n  vrx4620ctl ") && Contains(help.out, "vrx4620ctl" + line))
            << help.out;
        for (const char* option : {"--port PATH", "--json", "--trace"}) {
            EXPECT_TRUE(Contains(help.out, "Global options (before or after the command):\n") &&
                        Contains(help.out, option))
                << line << " lacks " << option;
        }
    }
}

TEST(CommandHelp, ListsEveryExitStatusWithItsName) {
    ToolResult help = RunTool({"--help"});
    for (const vrxctl::FailureKind& kind : vrxctl::FAILURE_KINDS) {
        std::string status = std::to_string(kind.exit_status);
        EXPECT_TRUE(Contains(help.out, "  " + status + std::string(4 - status.size(), ' ') + std::string(kind.name) +
                                           ": " + std::string(kind.meaning)))
            << kind.name;
    }
}

class BareValues : public WithSimulatedBoard {};

TEST_F(BareValues, GetValuePrintsTheTextWithoutItsLabel) {
    const std::pair<std::string, std::string> cases[] = {
        {"supply-voltage", "12.4 V\n"},
        {"ignition", "on\n"},
        {"fan-values", "CPU 50, top 50, kit 50\n"},
    };
    for (const auto& [setting, value] : cases) {
        ToolResult result = Run({"get", "--value", setting});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, value) << setting;
    }
}

struct ItemCase {
    std::vector<std::string> whole_before;  // set first, as the whole setting
    std::vector<std::string> item;          // then one item
    std::vector<std::string> whole_after;   // the same as writing this whole
    vrxsim::Setting stored;
};

class OneItem : public WithSimulatedBoard, public testing::WithParamInterface<ItemCase> {
protected:
    std::vector<std::uint8_t> Stored(vrxsim::Setting setting) {
        std::vector<std::uint8_t> bytes;
        Board().WithBoard([&](vrxsim::Board& board) {
            std::span<const std::uint8_t> value = board.SettingValue(setting);
            bytes.assign(value.begin(), value.end());
        });
        return bytes;
    }

    void Set(const std::vector<std::string>& arguments) {
        std::vector<std::string> call{"set"};
        call.insert(call.end(), arguments.begin(), arguments.end());
        ToolResult result = Run(call);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
};

// The board ends as if the whole setting had been written with only that
// item different: the others are read and written back unchanged.
TEST_P(OneItem, ChangesOnlyThatItemOnTheBoard) {
    const ItemCase& c = GetParam();
    Set(c.whole_after);
    std::vector<std::uint8_t> expected = Stored(c.stored);
    Set(c.whole_before);
    ASSERT_NE(Stored(c.stored), expected);
    Set(c.item);
    EXPECT_EQ(Stored(c.stored), expected);
}

const ItemCase ITEM_CASES[] = {
    {{"leds", "red", "off", "green", "off", "red"},
     {"led", "2", "green"},
     {"leds", "red", "green", "green", "off", "red"},
     vrxsim::Setting::Leds},
    {{"leds", "red", "off", "green", "off", "red"},
     {"led", "5", "off"},
     {"leds", "red", "off", "green", "off", "off"},
     vrxsim::Setting::Leds},
    {{"outputs", "high", "low", "high", "low"},
     {"output", "4", "high"},
     {"outputs", "high", "low", "high", "high"},
     vrxsim::Setting::Outputs},
    {{"outputs", "high", "low", "high", "low"},
     {"output", "1", "low"},
     {"outputs", "low", "low", "high", "low"},
     vrxsim::Setting::Outputs},
};

INSTANTIATE_TEST_SUITE_P(Table, OneItem, testing::ValuesIn(ITEM_CASES));

TEST_F(BareValues, ASetItemShowsTheWholeSettingAfterwards) {
    ToolResult result = Run({"set", "led", "3", "red"});
    EXPECT_EQ(result.out, "LEDs: LED1 off, LED2 off, LED3 red, LED4 off, LED5 off\n");
}

// The completion script, loaded into bash and asked as bash asks it.
struct CompletionCase {
    std::vector<std::string> words;  // the last is being typed
    std::set<std::string> offered;
};

class BashCompletion : public testing::TestWithParam<CompletionCase> {
protected:
    static void SetUpTestSuite() {
        ToolResult script = RunTool({"completion", "bash"});
        ASSERT_EQ(script.exit_code, 0);
        std::ofstream(ScriptPath()) << script.out;
    }
    static void TearDownTestSuite() { std::remove(ScriptPath().c_str()); }
    // One file per process: CTest runs the cases side by side.
    static std::string ScriptPath() {
        return testing::TempDir() + "vrx4620ctl-completion-" + std::to_string(::getpid()) + ".bash";
    }
};

std::set<std::string> Offered(const std::string& script, const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& word : words) array += " '" + word + "'";
    std::string command = "bash -c 'source \"$0\"; COMP_WORDS=(vrx4620ctl \"$@\"); COMP_CWORD=" +
                          std::to_string(words.size()) + "; _vrx4620ctl; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
                          script + "'" + array;
    std::set<std::string> offered;
    FILE* pipe = popen(command.c_str(), "r");
    char line[256];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string word(line);
        word.pop_back();
        if (!word.empty()) offered.insert(word);
    }
    if (pipe != nullptr) pclose(pipe);
    return offered;
}

TEST_P(BashCompletion, OffersTheCommandsSettingsAndOptions) {
    const CompletionCase& c = GetParam();
    EXPECT_EQ(Offered(ScriptPath(), c.words), c.offered);
}

const CompletionCase COMPLETION_CASES[] = {
    {{"st"}, {"status"}},
    {{"g"}, {"get", "gsensor"}},
    {{"gsensor", "r"}, {"read"}},
    {{"gsensor", "write", "POWER"}, {"POWER_CTL"}},
    {{"get", "supply"}, {"supply-voltage"}},
    {{"--port", "/dev/ttyS4", "get", "fan-r"}, {"fan-rpm"}},
    {{"set", "le"}, {"leds", "led"}},
    {{"set", "fan-r"}, {}},
    {{"get", "ignition", "i"}, {}},
    {{"--js"}, {"--json"}},
    {{"gsensor", "read", "--h"}, {"--help"}},
    {{"get", "--v"}, {"--value"}},
    {{"completion", ""}, {"bash"}},
};

INSTANTIATE_TEST_SUITE_P(Table, BashCompletion, testing::ValuesIn(COMPLETION_CASES));

}  // namespace
}  // namespace vrxctl_test
