// ups.status, battery.runtime and ups.timer.shutdown from the ignition and
// the service's policy, and the policy read from a status answer.
#include <gtest/gtest.h>

#include "nut_table.h"

namespace {

using namespace std::chrono_literals;
using vrxnut::DeviceView;
using vrxnut::PolicyView;

const auto NOW = std::chrono::system_clock::time_point(1'700'000'000s);

struct StatusCase {
    const char* what;
    bool ignition;
    std::optional<PolicyView> policy;
    std::string status;
    std::string timer;
};

PolicyView Pending(const char* action, std::chrono::milliseconds left, std::size_t keep_awake = 0) {
    return {{{"ignition", action, NOW + left}}, keep_awake};
}

std::string Value(const DeviceView& view, const char* name) {
    return vrxnut::FindNutVariable(name)->ValueIn(view).value_or("(none)");
}

TEST(NutTable, StatusFollowsTheIgnitionAndThePolicy) {
    const StatusCase cases[] = {
        {"on, no service", true, std::nullopt, "OL", "-1"},
        {"on, nothing pending", true, PolicyView{}, "OL", "-1"},
        {"off, no service", false, std::nullopt, "OB", "-1"},
        {"off, nothing pending", false, PolicyView{}, "OB", "-1"},
        {"off, a suspend pending", false, Pending("suspend", 30s), "OB DISCHRG", "-1"},
        {"off, kept awake", false, PolicyView{{}, 1}, "OB DISCHRG", "-1"},
        {"off, power-off beyond the lead time", false, Pending("poweroff", 121s), "OB DISCHRG", "121"},
        {"off, power-off at the lead time", false, Pending("poweroff", 120s), "OB DISCHRG LB", "120"},
        {"off, power-off in part of a second", false, Pending("poweroff", 300ms), "OB DISCHRG LB", "1"},
        {"off, power-off past due", false, Pending("poweroff", -2s), "OB DISCHRG LB", "0"},
        {"on, an alarm's power-off at once", true, Pending("poweroff", 0s), "OB DISCHRG LB", "0"},
        // The supply floor's forced power-off, due within the lead time from the start.
        {"on, the supply floor's power-off", true, PolicyView{{{"supply floor", "poweroff", NOW + 60s}}, 0},
         "OB DISCHRG LB", "60"},
    };
    for (const StatusCase& each : cases) {
        vrxnut::BoardReading board{true, {{"ignition", {each.ignition ? 1 : 0}}}};
        const DeviceView view{board, each.policy, {}, 120s, NOW};
        EXPECT_EQ(Value(view, "ups.status"), each.status) << each.what;
        EXPECT_EQ(Value(view, "ups.timer.shutdown"), each.timer) << each.what;
        EXPECT_EQ(Value(view, "battery.runtime"), each.timer == "-1" ? "(none)" : each.timer) << each.what;
    }
}

TEST(NutTable, BoardValuesInNutsUnits) {
    vrxnut::BoardReading board{true,
                               {{"supply-voltage", {12400}},
                                {"mcu-firmware", {5}},
                                {"power-off-delay", {2, 1}},
                                {"power-on-delay", {7, 0}},
                                {"wifi", {0, 1}}}};
    const std::optional<PolicyView> none;
    const DeviceView view{board, none, {"Over voltage", "Fan error"}, 120s, NOW};
    EXPECT_EQ(Value(view, "input.voltage"), "12.4");
    EXPECT_EQ(Value(view, "ups.firmware"), "VRX46M05");
    EXPECT_EQ(Value(view, "ups.delay.shutdown"), "300");
    EXPECT_EQ(Value(view, "ups.delay.start"), "3600");
    EXPECT_EQ(Value(view, "outlet.2.status"), "off");
    EXPECT_EQ(Value(view, "outlet.2.desc"), "WiFi");
    EXPECT_EQ(Value(view, "ups.alarm"), "Over voltage, Fan error");
    EXPECT_EQ(Value(view, "ups.firmware.aux"), "(none)");  // not read
}

TEST(NutTable, WritableDelaysTakeOnlyTheBoardsTimers) {
    const vrxnut::NutVariable& delay = *vrxnut::FindNutVariable("ups.delay.shutdown");
    EXPECT_EQ(delay.Choices(), (std::vector<std::string>{"20", "60", "300", "600", "1800", "3600", "21600", "64800"}));
    EXPECT_EQ(delay.FieldValueFor("300"), 2);
    EXPECT_EQ(delay.FieldValueFor("301"), std::nullopt);
    EXPECT_FALSE(vrxnut::FindNutVariable("input.voltage")->Writable());
}

TEST(NutTable, EachOutletHasItsCommandsAndVariables) {
    for (const vrxnut::Outlet& outlet : vrxnut::OUTLETS) {
        const std::string prefix = "outlet." + std::to_string(outlet.number) + ".";
        for (const char* name : {"desc", "status", "switchable"}) EXPECT_NE(vrxnut::FindNutVariable(prefix + name), nullptr);
        const vrxnut::NutCommand* on = vrxnut::FindNutCommand(prefix + "load.on");
        const vrxnut::NutCommand* off = vrxnut::FindNutCommand(prefix + "load.off");
        ASSERT_NE(on, nullptr);
        ASSERT_NE(off, nullptr);
        EXPECT_EQ(on->value, 1);
        EXPECT_EQ(off->value, 0);
    }
}

TEST(PolicyView, ReadsTheServicesPendingActions) {
    const auto status = vrxctl::Json::parse(R"({"policy": {"ignition": false,
        "pending": [{"source": "ignition", "action": "suspend", "deadline_epoch_microseconds": 1700000030000000},
                    {"source": "alarm low_voltage", "action": "poweroff", "deadline_epoch_microseconds": 1700000010500000},
                    {"source": "broken", "action": "poweroff"}],
        "keep_awake": [{"who": "apt", "pid": 7, "why": "upgrading"}]}})");
    const std::optional<PolicyView> policy = vrxnut::PolicyFromStatus(status);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->pending.size(), 2u);
    EXPECT_EQ(policy->keep_awake, 1u);
    EXPECT_EQ(policy->PowerOffDeadline(), NOW + 10500ms);
    EXPECT_FALSE(vrxnut::PolicyFromStatus(vrxctl::Json::parse(R"({"pid": 1})")));
}

}  // namespace
