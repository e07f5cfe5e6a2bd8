// Every --json output of the tool, and every error, against the schema the
// README documents (schema/vrx4620ctl.schema.json).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tool_fixture.h"
#include "support/smbios_builder.h"
#include "command_output.h"
#include "json_schema.h"

namespace vrxctl_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint8_t KIND_GET = 0x02;
constexpr std::uint8_t COMMAND_GET_FAN_RPM = 0x42;
constexpr std::uint8_t EVENT_KEY = 0x01;
constexpr std::uint8_t EVENT_SYSTEM_ALARM = 0x03;
constexpr std::uint8_t KEY_CODE_SLEEP = 0x81;

const JsonSchema& Schema() {
    static const JsonSchema schema = JsonSchema::FromFile(VRX4620CTL_SCHEMA_PATH);
    return schema;
}

std::string Joined(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) text += reason + "\n";
    return text;
}

// The validator itself: each keyword refuses what it should.
struct ValidatorCase {
    json schema;
    json instance;
    bool fits;
};

const ValidatorCase VALIDATOR_CASES[] = {
    {{{"type", "integer"}}, 3, true},
    {{{"type", "integer"}}, 3.5, false},
    {{{"type", "number"}}, 3.5, true},
    {{{"type", "boolean"}}, 0, false},
    {{{"enum", {"key", "alarm"}}}, "alarm", true},
    {{{"enum", {"key", "alarm"}}}, "other", false},
    {{{"pattern", "^[0-9]{2}:[0-9]{2}$"}}, "14:03", true},
    {{{"pattern", "^[0-9]{2}:[0-9]{2}$"}}, "14:3", false},
    {{{"required", {"a"}}}, {{"b", 1}}, false},
    {{{"properties", {{"a", {{"type", "string"}}}}}, {"additionalProperties", false}}, {{"a", "x"}}, true},
    {{{"properties", {{"a", {{"type", "string"}}}}}, {"additionalProperties", false}}, {{"a", "x"}, {"b", 1}}, false},
    {{{"properties", {{"a", {{"type", "string"}}}}}}, {{"a", 1}}, false},
    {{{"items", {{"type", "integer"}}}}, {1, 2, "3"}, false},
    {{{"oneOf", {{{"type", "integer"}}, {{"type", "number"}}}}}, 2.5, true},
    {{{"oneOf", {{{"type", "integer"}}, {{"type", "number"}}}}}, 2, false},
    {{{"$ref", "#/$defs/small"}, {"$defs", {{"small", {{"enum", {1, 2}}}}}}}, 3, false},
};

class Validator : public testing::TestWithParam<ValidatorCase> {};

TEST_P(Validator, RefusesWhatTheKeywordForbids) {
    const ValidatorCase& c = GetParam();
    EXPECT_EQ(JsonSchema(c.schema).Check(c.instance).empty(), c.fits) << c.schema << " " << c.instance;
}

INSTANTIATE_TEST_SUITE_P(Table, Validator, testing::ValuesIn(VALIDATOR_CASES));

TEST(ErrorSchema, KnowsEveryFailureKindWithItsExitStatus) {
    const std::string error = "/$defs/error_report";
    json kinds = json::array();
    for (const vrxctl::FailureKind& kind : vrxctl::FAILURE_KINDS) {
        json report{{"error", {{"code", kind.exit_status}, {"name", kind.name}, {"message", "m"}}}};
        EXPECT_EQ(Joined(Schema().Check(report, error)), "") << kind.name;
        report["error"]["code"] = kind.exit_status + 1;
        EXPECT_NE(Joined(Schema().Check(report, error)), "") << kind.name << " with another status";
    }
    EXPECT_NE(Joined(Schema().Check({{"error", {{"code", 2}, {"name", "usage"}}}}, error)), "") << "no message";
}

struct JsonCall {
    std::vector<std::string> arguments;
    std::string definition;  // in $defs; empty: whatever the schema allows
    int exit_code;
};

class JsonOutput : public WithSimulatedBoard, public testing::WithParamInterface<JsonCall> {};

// Also against the whole schema, whose oneOf must pick exactly this one.
TEST_P(JsonOutput, FitsTheSchema) {
    const JsonCall& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--json");
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    json output = json::parse(result.out);
    EXPECT_EQ(Joined(Schema().Check(output)), "") << output;
    if (!c.definition.empty()) {
        EXPECT_EQ(Joined(Schema().Check(output, "/$defs/" + c.definition)), "") << output;
    }
    if (output.contains("error")) {
        EXPECT_EQ(output["error"]["code"], result.exit_code);
    }
}

const JsonCall JSON_CALLS[] = {
    {{"--version"}, "version", 0},
    {{"info"}, "settings", 0},
    {{"status"}, "settings", 0},
    {{"get", "supply-voltage"}, "settings", 0},
    {{"set", "rtc-clock", "14:05:09"}, "settings", 0},
    {{"set", "power-off-delay", "5m"}, "settings", 0},
    {{"set", "led", "2", "green"}, "settings", 0},
    {{"save"}, "maintenance", 0},
    {{"load-defaults"}, "maintenance", 0},
    {{"gsensor", "read", "0", "2"}, "gsensor_read", 0},
    {{"gsensor", "write", "POWER_CTL", "08"}, "gsensor_write", 0},
    {{"gsensor", "axes"}, "gsensor_axes", 0},
    {{}, "error_report", 2},
    {{"stauts"}, "error_report", 2},
    {{"gsensor"}, "error_report", 2},
    {{"get"}, "error_report", 2},
    {{"get", "supply-voltag"}, "error_report", 2},
    {{"set", "leds", "blue"}, "error_report", 2},
    {{"set", "led", "9", "red"}, "error_report", 2},
    {{"--no-such-option", "status"}, "error_report", 2},
    {{"config", "export"}, "config_export", 0},
    {{"config", "apply", "/nonexistent/vehicle.toml"}, "error_report", 12},
    {{"doctor", "--service-socket", "/nonexistent/board.sock"}, "doctor", 0},
};

INSTANTIATE_TEST_SUITE_P(EveryCommand, JsonOutput, testing::ValuesIn(JSON_CALLS));

class JsonFailures : public WithSimulatedBoard {};

TEST_F(JsonFailures, AValueThatCannotBeReadAndAFailedRequestFitTheSchema) {
    vrxsim::Fault one_byte_too_many;
    one_byte_too_many.payload_length_delta = 1;
    Board().InjectFault(KIND_GET, COMMAND_GET_FAN_RPM, one_byte_too_many);
    for (const std::vector<std::string>& call : {std::vector<std::string>{"--json", "status"},
                                                 std::vector<std::string>{"--json", "get", "fan-rpm"}}) {
        ToolResult result = Run(call);
        EXPECT_EQ(result.exit_code, vrxctl::ExitStatus(vrxctl::Failure::RequestFailed));
        json output = json::parse(result.out);
        EXPECT_EQ(Joined(Schema().Check(output)), "") << output;
        EXPECT_EQ(output.contains("fan_rpm") ? output["fan_rpm"]["error"]["name"] : output["error"]["name"],
                  "request_failed");
    }
}

// diff and apply on a file that changes one setting and keeps the rest, and
// on a board that refuses the change part-way.
TEST_F(JsonFailures, ConfigDiffAndApplyFitTheSchema) {
    const std::string file = testing::TempDir() + "vrx4620ctl-schema-" + std::to_string(::getpid()) + ".toml";
    std::ofstream(file) << "fan-mode = \"manual\"\nleds = [\"red\", \"off\", \"off\", \"off\", \"off\"]\ngps = \"on\"\n";
    const std::pair<std::vector<std::string>, std::string> calls[] = {
        {{"config", "diff", file}, "config_diff"},
        {{"config", "apply", "--dry-run", file}, "config_apply"},
        {{"config", "apply", file}, "config_apply"},
        {{"config", "diff", file}, "config_diff"},
    };
    for (const auto& [arguments, definition] : calls) {
        std::vector<std::string> with_json = arguments;
        with_json.insert(with_json.begin(), "--json");
        const ToolResult result = Run(with_json);
        const json output = json::parse(result.out);
        EXPECT_EQ(Joined(Schema().Check(output)), "") << output;
        EXPECT_EQ(Joined(Schema().Check(output, "/$defs/" + definition)), "") << output;
    }
    std::ofstream(file) << "fan-mode = \"smart\"\nleds = [\"off\", \"off\", \"off\", \"off\", \"off\"]\n";
    vrxsim::Fault refuse;
    refuse.status = 7;
    Board().InjectFault(0x03, 0x33, refuse);  // the LEDs
    const ToolResult refused = Run({"--json", "config", "apply", file});
    EXPECT_EQ(refused.exit_code, 1);
    const json output = json::parse(refused.out);
    EXPECT_EQ(Joined(Schema().Check(output, "/$defs/config_apply")), "") << output;
    EXPECT_EQ(output["failure"]["name"], "request_failed");
    std::remove(file.c_str());
}

TEST(JsonPortFailures, FitTheSchemaWithTheirExitStatus) {
    for (const char* port : {"/nonexistent/vrx4620", "/dev/null"}) {
        ToolResult result = RunTool({"--json", "--port", port, "status"});
        json output = json::parse(result.out);
        EXPECT_EQ(Joined(Schema().Check(output, "/$defs/error_report")), "") << output;
        EXPECT_EQ(output["error"]["code"], result.exit_code);
    }
}

// bios reads the table VRX4620_SMBIOS_PATH names; the child inherits it.
class JsonBios : public testing::Test {
protected:
    void SetUp() override { ::setenv("VRX4620_SMBIOS_PATH", Path().c_str(), 1); }
    void TearDown() override {
        ::unsetenv("VRX4620_SMBIOS_PATH");
        std::remove(Path().c_str());
    }
    static std::string Path() { return testing::TempDir() + "vrx4620ctl-smbios.bin"; }
    static void WriteTable(const vrxtest::SmbiosBytes& table) {
        std::ofstream(Path(), std::ios::binary).write(reinterpret_cast<const char*>(table.data()),
                                                      static_cast<std::streamsize>(table.size()));
    }
};

TEST_F(JsonBios, AVersionAndNoVersionFitTheSchema) {
    const std::pair<vrxtest::SmbiosBytes, std::string> tables[] = {
        {vrxtest::Concat({vrxtest::BiosInformation(2, {"Maker", "1.02"}), vrxtest::EndOfTable()}), "bios"},
        {vrxtest::Concat({vrxtest::BiosInformation(2, {"Maker", ""}), vrxtest::EndOfTable()}), "error_report"},
    };
    for (const auto& [table, definition] : tables) {
        WriteTable(table);
        ToolResult result = RunTool({"--json", "bios"});
        json output = json::parse(result.out);
        EXPECT_EQ(Joined(Schema().Check(output, "/$defs/" + definition)), "") << output;
        EXPECT_EQ(result.exit_code, output.contains("error") ? output["error"]["code"].get<int>() : 0);
    }
}

TEST_F(JsonFailures, MonitorEventsCarryAnRfc3339TimeStamp) {
    ToolProcess monitor(WithPort({"--json", "monitor"}));
    ASSERT_TRUE(monitor.Started());
    ASSERT_TRUE(monitor.ReadUntil(
        [](const ToolResult& so_far) { return so_far.err.find("monitoring events") != std::string::npos; }, 10s));
    Board().SendEvent(EVENT_SYSTEM_ALARM, {0x03});
    Board().SendEvent(EVENT_KEY, {KEY_CODE_SLEEP});
    auto two_lines = [](const ToolResult& so_far) { return std::ranges::count(so_far.out, '\n') >= 2; };
    EXPECT_TRUE(monitor.ReadUntil(two_lines, 10s));
    monitor.Signal(SIGTERM);
    std::istringstream lines(monitor.Finish().out);
    std::size_t events = 0;
    for (std::string line; std::getline(lines, line); ++events) {
        EXPECT_EQ(Joined(Schema().Check(json::parse(line), "/$defs/monitor_event")), "") << line;
    }
    EXPECT_EQ(events, 2U);
}

}  // namespace
}  // namespace vrxctl_test
