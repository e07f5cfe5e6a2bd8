#include "suggestions.h"

#include <gtest/gtest.h>

namespace vrxctl {
namespace {

struct DistanceCase {
    std::string_view from;
    std::string_view to;
    std::size_t distance;
};

class Distance : public testing::TestWithParam<DistanceCase> {};

TEST_P(Distance, CountsEachSlipOnce) {
    EXPECT_EQ(EditDistance(GetParam().from, GetParam().to), GetParam().distance);
    EXPECT_EQ(EditDistance(GetParam().to, GetParam().from), GetParam().distance);
}

const DistanceCase DISTANCE_CASES[] = {
    {"status", "status", 0}, {"stauts", "status", 1}, {"statu", "status", 1}, {"statuss", "status", 1},
    {"stbtus", "status", 1}, {"", "get", 3},          {"ab", "ba", 1},        {"abc", "cab", 2},
};

INSTANTIATE_TEST_SUITE_P(Table, Distance, testing::ValuesIn(DISTANCE_CASES));

TEST(ClosestName, SuggestsOnlyANameCloseEnough) {
    const std::vector<std::string> names{"get", "set", "status", "supply-voltage"};
    EXPECT_EQ(ClosestName("stauts", names), "status");
    EXPECT_EQ(ClosestName("gte", names), "get");
    EXPECT_EQ(ClosestName("supply-votlage", names), "supply-voltage");
    EXPECT_EQ(ClosestName("xyz", names), std::nullopt);
    EXPECT_EQ(ClosestName("voltage", names), std::nullopt);
    EXPECT_EQ(UnknownNameMessage("command", "stat", names), "unknown command 'stat'; did you mean 'status'?");
}

}  // namespace
}  // namespace vrxctl
