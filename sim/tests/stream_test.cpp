// Cutting frame bodies out of the byte stream.
#include <gtest/gtest.h>

#include "stream_cutter.h"

namespace vrxsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> Cut(const Bytes& stream) {
    StreamCutter cutter;
    std::vector<Bytes> bodies;
    // Fed in two pieces: a body may span reads.
    const auto half = stream.begin() + static_cast<long>(stream.size() / 2);
    for (const Bytes& piece : {Bytes(stream.begin(), half), Bytes(half, stream.end())}) {
        cutter.Feed(piece, [&](std::span<const std::uint8_t> body) { bodies.emplace_back(body.begin(), body.end()); });
    }
    return bodies;
}

TEST(StreamCutter, CutsBodiesBetweenStartAndEnd) {
    EXPECT_EQ(Cut({0x00, 0xF2, 0xF1, 0x01, 0x02, 0xF2, 0x33, 0xF1, 0x04, 0xF2}), (std::vector<Bytes>{{0x01, 0x02}, {0x04}}));
    EXPECT_EQ(Cut({0xF1, 0x01, 0xF1, 0x02, 0xF2}), (std::vector<Bytes>{{0x02}}));
    EXPECT_EQ(Cut({0xF1, 0xF2}), (std::vector<Bytes>{{}}));
}

TEST(StreamCutter, DropsABodyLongerThanTheReceiveBuffer) {
    Bytes stream = {0xF1};
    stream.insert(stream.end(), 1025, 0x00);
    stream.insert(stream.end(), {0xF2, 0xF1, 0x07, 0xF2});
    EXPECT_EQ(Cut(stream), (std::vector<Bytes>{{0x07}}));

    Bytes longest = {0xF1};
    longest.insert(longest.end(), 1024, 0x00);
    longest.push_back(0xF2);
    ASSERT_EQ(Cut(longest).size(), 1u);
    EXPECT_EQ(Cut(longest)[0].size(), 1024u);
}

}  // namespace
}  // namespace vrxsim
