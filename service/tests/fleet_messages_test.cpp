// The state message beside the board's values: the policy's earliest pending
// action and the programs that keep the vehicle awake, as the schema has them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fleet_messages.h"
#include "json_schema.h"

namespace vrxd {
namespace {

using nlohmann::json;

json State(const VehicleStatus& status) {
    BoardReading reading;
    reading.when = std::chrono::system_clock::now();
    return json::parse(StateMessage(reading, status));
}

TEST(StateMessage, NamesThePendingActionAndWhoKeepsTheVehicleAwake) {
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620D_MQTT_SCHEMA_PATH);
    PolicyStatus policy;
    const auto now = std::chrono::system_clock::now();
    policy.pending = {{"alarm low_voltage", "poweroff", "the alarm Lower voltage", now + std::chrono::seconds(30)},
                      {"ignition", "poweroff", "the ignition off for 10 s", now + std::chrono::seconds(5)}};
    policy.keep_awake = {{"uploader", 4242, "uploading the day's video"}, {"updater", 7, "installing"}};

    VehicleStatus status{true, EarliestPendingAction(policy), policy.keep_awake};
    const json state = State(status);
    EXPECT_EQ(schema.Check(state), std::vector<std::string>{}) << state;
    EXPECT_EQ(state["pending_action"]["reason"], "the ignition off for 10 s");
    EXPECT_EQ(state["keep_awake"], json::parse(R"([{"who": "uploader", "pid": 4242, "why": "uploading the day's video"},
                                                   {"who": "updater", "pid": 7, "why": "installing"}])"));

    const json idle = State(VehicleStatus{true, EarliestPendingAction(PolicyStatus{}), {}});
    EXPECT_EQ(schema.Check(idle), std::vector<std::string>{}) << idle;
    EXPECT_FALSE(idle.contains("pending_action"));
    EXPECT_FALSE(idle.contains("keep_awake"));
}

}  // namespace
}  // namespace vrxd
