// The policy inside the real service: vrx4620d against the simulated board,
// its logind calls going to the fake on a private bus.
#include <gtest/gtest.h>

#include "board.h"
#include "process_support.h"
#include "protocol.h"
#include "simulated_board.h"

namespace {

using namespace std::chrono_literals;
using vrxdtest::ChildProcess;

class PolicyServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ASSERT_TRUE(m_bus.Ready()) << m_bus.Logind().Text();
    }
    void TearDown() override {
        m_service.reset();
        m_board.Stop();
        vrxdtest::RemoveTree(m_directory);
    }

    void StartService(const std::string& toml) {
        vrxdtest::WriteFile(Config(), toml);
        m_service = std::make_unique<ChildProcess>(std::vector<std::string>{
            VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", m_directory + "/board.sock", "--config", Config()});
    }
    std::string Config() const { return m_directory + "/vrx4620d.toml"; }
    const vrxdtest::LineBook& Log() const { return m_service->Output(); }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    vrxdtest::PrivateBus m_bus;
    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
    std::unique_ptr<ChildProcess> m_service;
};

TEST_F(PolicyServiceTest, BadConfigurationStopsTheStartWithItsLine) {
    StartService("sleep_key = \"suspend\"\nignition_off = \"reboot\"\n");
    EXPECT_EQ(m_service->Wait(), 1);
    EXPECT_TRUE(Log().Has("configuration refused: " + Config() +
                          ":2: \"ignition_off\" must be one of \"poweroff\", \"suspend\", \"ignore\""))
        << Log().Text();
    EXPECT_EQ(m_bus.Logind().Lines(), std::vector<std::string>{"ready"});
}

TEST_F(PolicyServiceTest, MissingNamedConfigurationStopsTheStart) {
    m_service = std::make_unique<ChildProcess>(std::vector<std::string>{
        VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", m_directory + "/board.sock", "--config", Config()});
    EXPECT_EQ(m_service->Wait(), 1);
    EXPECT_TRUE(Log().Has("configuration refused: " + Config() + ": cannot read: No such file or directory"))
        << Log().Text();
}

TEST_F(PolicyServiceTest, SleepKeySuspendsAndIgnitionOffPowersOffThroughTheService) {
    StartService("ignition_off_delay = 0.5\n");
    ASSERT_GE(Log().WaitFor("logind: holding a delay inhibitor"), 0) << Log().Text();
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    m_board.SendEvent(vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP});
    EXPECT_GE(m_bus.Logind().WaitFor("Suspend interactive=false"), 0) << m_bus.Logind().Text() << Log().Text();
    EXPECT_GE(Log().WaitFor("action: suspend accepted by logind"), 0) << Log().Text();

    m_board.WithBoard([](vrxsim::Board& board) { board.SetIgnition(false); });
    const auto off_at = std::chrono::steady_clock::now();
    EXPECT_GE(m_bus.Logind().WaitFor("PowerOff interactive=false"), 0) << m_bus.Logind().Text() << Log().Text();
    EXPECT_GE(std::chrono::steady_clock::now() - off_at, 500ms);
    EXPECT_GE(Log().WaitFor("action: poweroff (the ignition off for 0.5 s)"), 0) << Log().Text();
}

}  // namespace
