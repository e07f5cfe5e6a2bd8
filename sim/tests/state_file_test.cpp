// Save-to-flash keeps the settings in the state file; the next start loads
// them. A missing or corrupt file means the defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "sim_board_fixture.h"
#include "state_file.h"

namespace vrxsim::test {
namespace {

namespace fs = std::filesystem;

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) /
                ("vrx4620-sim-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_path = (m_dir / "board.state").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteFile(const std::string& text) { std::ofstream(m_path) << text; }
    std::string ReadFile() {
        std::ostringstream text;
        text << std::ifstream(m_path).rdbuf();
        return text.str();
    }

    fs::path m_dir;
    std::string m_path;
};

TEST_F(StateFileTest, SavedSettingsComeBackAfterARestart) {
    {
        SimulatedBoard board(Options{m_path, false, 1});
        ASSERT_TRUE(board.Start());
        HostPort port(board.PortPath());
        EXPECT_EQ(port.Exchange(SET, 0x33, {0, 1, 2, 0, 1}), OK);
        EXPECT_EQ(port.Exchange(SET, 0x1D, {200}), OK);
        EXPECT_EQ(port.Exchange(SET, 0x20, {0x01}), OK);
        EXPECT_EQ(port.Exchange(SET, 0x36, {1}), OK);  // after the save: not kept
    }
    EXPECT_NE(ReadFile().find("leds 0 1 2 0 1\n"), std::string::npos);

    SimulatedBoard board(Options{m_path, false, 1});
    ASSERT_TRUE(board.Start());
    HostPort port(board.PortPath());
    EXPECT_EQ(port.Exchange(GET, 0x33), (Bytes{0, 1, 2, 0, 1}));
    EXPECT_EQ(port.Exchange(GET, 0x1C), (Bytes{0x00, 200}));
    EXPECT_EQ(port.Exchange(GET, 0x36), Bytes{0});
}

TEST_F(StateFileTest, ACorruptOrMissingFileMeansTheDefaults) {
    const std::string files[] = {"leds 0 1 2\n", "leds 3 0 0 0 0\n", "volume 11\n", "wwan 0x04\n", "fan_mode one\n"};
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        WriteFile(text);
        SimulatedBoard board(Options{m_path, false, 1});
        SettingValues settings{};
        board.WithBoard([&](Board& b) { settings = b.Settings(); });
        EXPECT_EQ(settings, DefaultSettings());
    }
    fs::remove(m_path);
    SimulatedBoard board(Options{m_path, false, 1});
    SettingValues settings{};
    board.WithBoard([&](Board& b) { settings = b.Settings(); });
    EXPECT_EQ(settings, DefaultSettings());
}

TEST_F(StateFileTest, AFileWithSomeSettingsKeepsTheDefaultsOfTheOthers) {
    std::string error;
    const auto values = ParseSettings("# saved\n\nwwan 0x0b\nfan_values 10 20 30\n", error);
    ASSERT_TRUE(values) << error;
    SettingValues expected = DefaultSettings();
    expected[static_cast<std::size_t>(Setting::Wwan)][0] = 0x0B;
    expected[static_cast<std::size_t>(Setting::FanValues)] = {10, 20, 30};
    EXPECT_EQ(*values, expected);
    EXPECT_EQ(ParseSettings(FormatSettings(expected), error), expected);
}

TEST_F(StateFileTest, AFailedSaveIsRefused) {
    SimulatedBoard board(Options{(m_dir / "missing" / "board.state").string(), false, 1});
    ASSERT_TRUE(board.Start());
    HostPort port(board.PortPath());
    EXPECT_EQ(port.Exchange(SET, 0x20, {0x01}), REFUSED);
}

}  // namespace
}  // namespace vrxsim::test
