// A started simulated board without drift, and the host's end of its line.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "frame_codec.h"
#include "host_port.h"
#include "simulated_board.h"

namespace vrxsim::test {

inline constexpr std::uint8_t GET = vrx::KIND_GET;
inline constexpr std::uint8_t SET = vrx::KIND_SET;
inline const Bytes OK = {1};
inline const Bytes BAD_REQUEST = {0};
inline const Bytes REFUSED = {2};

class BoardTest : public ::testing::Test {
protected:
    explicit BoardTest(Options options = Options{"", false, 1}) : m_board(std::move(options)) {}

    void SetUp() override { Connect(); }

    void Connect() {
        ASSERT_TRUE(m_board.Start());
        m_port = std::make_unique<HostPort>(m_board.PortPath());
        ASSERT_TRUE(m_port->IsOpen());
    }

    HostPort& Port() { return *m_port; }
    std::optional<Bytes> Exchange(std::uint8_t kind, std::uint8_t command, const Bytes& payload = {}) {
        return m_port->Exchange(kind, command, payload);
    }

    SimulatedBoard m_board;
    std::unique_ptr<HostPort> m_port;
};

}  // namespace vrxsim::test
