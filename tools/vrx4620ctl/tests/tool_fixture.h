// The tool run against a simulated board of its own, for each test.
#pragma once

#include <gtest/gtest.h>

#include <simulated_board.h>

#include <memory>
#include <string>
#include <vector>

#include "tool_process.h"

namespace vrxctl_test {

class WithSimulatedBoard : public testing::Test {
protected:
    void SetUp() override {
        vrxsim::Options options;
        options.drift = false;
        m_board = std::make_unique<vrxsim::SimulatedBoard>(options);
        ASSERT_TRUE(m_board->Start());
    }

    std::vector<std::string> WithPort(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--port", m_board->PortPath()});
        return arguments;
    }

    ToolResult Run(const std::vector<std::string>& arguments) const { return RunTool(WithPort(arguments)); }

    vrxsim::SimulatedBoard& Board() { return *m_board; }

private:
    std::unique_ptr<vrxsim::SimulatedBoard> m_board;
};

}  // namespace vrxctl_test
