#include "gsensor_registers.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrxctl {
namespace {

TEST(GsensorRegisters, RegistersByNumberOrName) {
    const std::pair<std::string_view, std::optional<int>> cases[] = {
        {"45", 45},       {"0x2D", 45},       {"power_ctl", 45}, {"POWER_CTL", 45},      {"DEVID", 0},
        {"DATAX0", 50},   {"FIFO_STATUS", 57}, {"57", 57},       {"58", std::nullopt},   {"-1", std::nullopt},
        {"Reserved", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [token, expected] : cases) {
        SCOPED_TRACE(token);
        EXPECT_EQ(ParseGsensorRegister(token), expected);
    }
    EXPECT_EQ(GsensorRegisterName(29), "THRESH_TAP");
    EXPECT_EQ(GsensorRegisterName(49), "DATA_FORMAT");
    EXPECT_EQ(GsensorRegisterName(28), "Reserved");
    EXPECT_EQ(GsensorRegisterName(58), "");
}

TEST(GsensorRegisters, HexDumpUsesTwoUpperCaseDigitsAndABlank) {
    std::vector<std::uint8_t> bytes{0x0A, 0xFF, 0x00};
    EXPECT_EQ(HexDump(bytes), "0A FF 00 ");
    EXPECT_EQ(HexDump({}), "");
}

TEST(GsensorRegisters, AxesAreSignedSixteenBitsLowByteFirst) {
    const std::uint8_t data[6] = {0x10, 0x00, 0xF0, 0xFF, 0x05, 0x01};
    Acceleration axes = DecodeAcceleration(std::span<const std::uint8_t, 6>(data));
    EXPECT_EQ(axes.x, 16);
    EXPECT_EQ(axes.y, -16);
    EXPECT_EQ(axes.z, 261);
    const std::uint8_t extremes[6] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    Acceleration limits = DecodeAcceleration(std::span<const std::uint8_t, 6>(extremes));
    EXPECT_EQ(limits.x, -256);
    EXPECT_EQ(limits.y, -1);
    EXPECT_EQ(limits.z, 32767);
}

TEST(GsensorRegisters, AnAxisEncodesAsItDecodes) {
    for (int counts : {0, 1, -1, 255, 256, -256, 4095, -4096, 32767, -32768}) {
        SCOPED_TRACE(counts);
        const auto bytes = EncodeAxis(static_cast<std::int16_t>(counts));
        EXPECT_EQ(DecodeAxis(bytes[0], bytes[1]), counts);
    }
    EXPECT_EQ(EncodeAxis(-16), (std::array<std::uint8_t, 2>{0xF0, 0xFF}));
}

TEST(GsensorRegisters, OnlyTheReadWriteRegistersTakeWrites) {
    const std::pair<int, bool> cases[] = {
        {GSENSOR_DEVID, false},       {1, false},          {28, false},           {29, true},
        {GSENSOR_ACT_TAP_STATUS, false}, {GSENSOR_POWER_CTL, true}, {GSENSOR_INT_SOURCE, false},
        {GSENSOR_DATA_FORMAT, true},  {GSENSOR_DATAX0, false}, {GSENSOR_DATAZ1, false}, {56, true},
        {GSENSOR_FIFO_STATUS, false}, {58, false},
    };
    for (const auto& [address, writable] : cases) EXPECT_EQ(GsensorWritable(address), writable) << address;
    for (std::size_t i = 1; i < GSENSOR_REGISTERS.size(); ++i) {
        EXPECT_EQ(GSENSOR_REGISTERS[i].address, GSENSOR_REGISTERS[i - 1].address + (i == 1 ? 29 : 1));
    }
}

TEST(GsensorRegisters, ScaleFollowsRangeAndFullResolution) {
    const std::tuple<std::uint8_t, int, int> cases[] = {
        {0x00, 256, 2}, {0x01, 128, 4}, {0x02, 64, 8}, {0x03, 32, 16}, {0x0B, 256, 16}, {0x08, 256, 2},
    };
    for (const auto& [data_format, counts_per_g, range] : cases) {
        SCOPED_TRACE(static_cast<int>(data_format));
        EXPECT_EQ(CountsPerG(data_format), counts_per_g);
        EXPECT_EQ(RangeG(data_format), range);
    }
}

}  // namespace
}  // namespace vrxctl
