// The bus's tables hold to the tool's: every name vrx4620ctl set takes needs
// exactly one polkit action, every property's row is read, and a failed
// request's error is named after its result code.
#include <gtest/gtest.h>

#include "VRX4620.h"
#include "bus_calls.h"
#include "bus_properties.h"
#include "settings_table.h"

namespace {

TEST(BusTables, EverySettingSetTakesNeedsAnAction) {
    for (const std::string& name : vrxctl::ChangeableNames()) EXPECT_FALSE(vrxd::ActionForSetting(name).empty()) << name;
    EXPECT_EQ(vrxd::ActionForSetting("wwan"), vrxd::SET_MODULES_ACTION);
    EXPECT_EQ(vrxd::ActionForSetting("led"), vrxd::SET_IO_ACTION);
    EXPECT_EQ(vrxd::ActionForSetting("watchdog"), vrxd::SET_POWER_ACTION);
    EXPECT_TRUE(vrxd::ActionForSetting("inputs").empty());
}

TEST(BusTables, EveryPropertyHasItsValueRead) {
    vrxd::BoardPropertyValues values;  // aborts on a property without a row
    for (const vrxd::BoardProperty& property : vrxd::BoardProperties()) {
        EXPECT_TRUE(std::holds_alternative<std::uint32_t>(values.Value(property)) ==
                    (std::string(vrxd::Signature(property.shape)) == "u"))
            << property.name;
    }
}

TEST(BusTables, FailedRequestsAreNamedAfterTheirResultCode) {
    const std::vector<std::pair<int, std::string>> cases{
        {DEV_ERR_TIMEOUT, "Timeout"},       {DEV_ERR_NOT_CONNECTED, "NotConnected"},
        {DEV_ERR_BAD_RESPONSE, "BadResponse"}, {DEV_ERR_WRITE_FAILED, "WriteFailed"},
        {DEV_ERR_ARGUMENT_RANGE, "ArgumentRange"}, {7, "Refused"}, {-99, "Failed"}};
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(vrxd::ErrorNameForResult(code), "io.vrx4620.Board1.Error." + name) << code;
    }
    EXPECT_EQ(vrxd::FailureMessage("set wwan", DEV_ERR_TIMEOUT),
              "set wwan failed: DEV_ERR_TIMEOUT: the board did not answer within one second.");
}

}  // namespace
