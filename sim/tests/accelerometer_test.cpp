// The accelerometer behind the G-sensor commands: its identity, which
// registers take writes, and the acceleration it measures.
#include <gtest/gtest.h>

#include "board.h"
#include "sim_board_fixture.h"

namespace vrxsim::test {
namespace {

constexpr std::uint8_t GSENSOR = 0x23;
constexpr std::uint8_t POWER_CTL = 0x2D;
constexpr std::uint8_t DATA_FORMAT = 0x31;
constexpr std::uint8_t DATAX0 = 0x32;

std::int16_t Axis(const Bytes& answer, int axis) {
    // The answer leads with the register number.
    return static_cast<std::int16_t>(answer[1 + 2 * axis] | (answer[2 + 2 * axis] << 8));
}

class Gsensor : public BoardTest {
protected:
    std::uint8_t Write(std::uint8_t reg, std::uint8_t value) {
        const auto answer = Exchange(SET, GSENSOR, {reg, 1, value});
        return answer && answer->size() == 1 ? (*answer)[0] : 0xFF;
    }
    Bytes Axes() { return Exchange(GET, GSENSOR, {DATAX0, 6}).value_or(Bytes{}); }
};

TEST_F(Gsensor, ReadsTheDeviceIdAndPowerOnValues) {
    EXPECT_EQ(Exchange(GET, GSENSOR, {0x00, 1}), (Bytes{0x00, 0xE5}));
    const auto table = Exchange(GET, GSENSOR, {29, 29});
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 30u);
    EXPECT_EQ((*table)[1 + 0x2C - 29], 0x0A);  // BW_RATE: 100 Hz
    EXPECT_EQ((*table)[1 + 0x30 - 29], 0x02);  // INT_SOURCE
}

// A run past the last register answers the registers there are; a run that
// starts past it, or asks for nothing, gets the leading byte alone.
TEST_F(Gsensor, ReadsStopAtTheLastRegister) {
    EXPECT_EQ(Exchange(GET, GSENSOR, {57, 127}), (Bytes{57, 0x00}));
    EXPECT_EQ(Exchange(GET, GSENSOR, {58, 1}), Bytes{58});
    EXPECT_EQ(Exchange(GET, GSENSOR, {0, 0}), Bytes{0});
}

TEST_F(Gsensor, RefusesWritesToReadOnlyAndReservedRegisters) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0, 2},  {1, 2},  {28, 2}, {43, 2}, {48, 2}, {50, 2}, {55, 2}, {57, 2},
        {29, 1}, {30, 1}, {42, 1}, {44, 1}, {45, 1}, {49, 1}, {56, 1},
    };
    for (const auto& [reg, status] : cases) {
        SCOPED_TRACE(static_cast<int>(reg));
        EXPECT_EQ(Write(reg, 0x01), status);
    }
    EXPECT_EQ(Exchange(GET, GSENSOR, {0x00, 1}), (Bytes{0x00, 0xE5}));
    // A run with one read-only register in it writes nothing.
    EXPECT_EQ(Exchange(SET, GSENSOR, {0x2F, 2, 0x55, 0x55}), REFUSED);
    EXPECT_EQ(Exchange(GET, GSENSOR, {0x2F, 1}), (Bytes{0x2F, 0x00}));
    // So does a run past the last register, as the host may send it.
    EXPECT_EQ(Exchange(SET, GSENSOR, {0x38, 3, 0, 0, 0}), REFUSED);
    EXPECT_EQ(Exchange(SET, GSENSOR, {0x1E, 3, 1, 2, 3}), OK);
    EXPECT_EQ(Exchange(GET, GSENSOR, {0x1E, 3}), (Bytes{0x1E, 1, 2, 3}));
}

TEST_F(Gsensor, MeasuresOneGOnZOnlyWhileMeasuring) {
    EXPECT_EQ(Axes(), (Bytes{DATAX0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(Write(POWER_CTL, 0x08), 1);
    const Bytes flat = Axes();
    ASSERT_EQ(flat.size(), 7u);
    EXPECT_EQ(Axis(flat, 0), 0);
    EXPECT_EQ(Axis(flat, 1), 0);
    EXPECT_EQ(Axis(flat, 2), 256);
}

TEST_F(Gsensor, ScalesWithTheRangeAndFollowsTheTilt) {
    ASSERT_EQ(Write(POWER_CTL, 0x08), 1);
    m_board.WithBoard([](Board& b) { b.SetTilt({-1.0, 0.5, 0.0}); });
    Bytes tilted = Axes();
    EXPECT_EQ(Axis(tilted, 0), -256);
    EXPECT_EQ(Axis(tilted, 1), 128);
    EXPECT_EQ(Axis(tilted, 2), 0);

    ASSERT_EQ(Write(DATA_FORMAT, 0x01), 1);  // +-4 g, 10 bits
    EXPECT_EQ(Axis(Axes(), 0), -128);
    ASSERT_EQ(Write(DATA_FORMAT, 0x0B), 1);  // +-16 g, full resolution
    EXPECT_EQ(Axis(Axes(), 0), -256);

    m_board.WithBoard([](Board& b) { b.SetTilt({8.0, 0.0, 0.0}); });
    ASSERT_EQ(Write(DATA_FORMAT, 0x00), 1);  // +-2 g clips
    EXPECT_EQ(Axis(Axes(), 0), 511);
}

TEST(GsensorNoise, StaysWithinAFewCountsOfTheTilt) {
    Accelerometer part(true, 7);
    const std::uint8_t measure = Accelerometer::MEASURE;
    ASSERT_TRUE(part.Write(Accelerometer::POWER_CTL, std::span(&measure, 1)));
    bool varied = false;
    std::int16_t first = 0;
    for (int i = 0; i < 50; ++i) {
        std::uint8_t z[2] = {};
        ASSERT_EQ(part.Read(Accelerometer::DATAZ1 - 1, z), 2u);
        const auto value = static_cast<std::int16_t>(z[0] | (z[1] << 8));
        EXPECT_NEAR(value, 256, 2);
        if (i == 0) first = value;
        varied = varied || value != first;
    }
    EXPECT_TRUE(varied);
}

}  // namespace
}  // namespace vrxsim::test
