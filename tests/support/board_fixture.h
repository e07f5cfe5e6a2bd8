// A simulated board on a fresh pseudo-terminal, with the library connected to
// it and its trace captured in a file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "VRX4620.h"
#include "frame_codec.h"
#include "simulated_board.h"
#include "trace_file.h"

namespace vrxtest {

using Bytes = std::vector<std::uint8_t>;

class BoardTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The whole trace written so far.
    std::string TraceText() const;
    // Waits until the library's receiver has begun `count` frames since
    // Connect, as its trace shows them; it begins one only once it is done
    // with the one before. The limit is only a guard.
    bool WaitForFramesRead(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // The requests the MCU received, as (kind, code, payload).
    std::vector<vrxsim::ReceivedRequest> Requests() const { return m_board.Requests(); }
    // Proves that nothing reached the MCU since the last ClearRequests():
    // a request sent now must be the first to arrive.
    void ExpectNothingSent();

    void Answer(std::uint8_t kind, std::uint8_t code, vrxsim::Fault fault) {
        m_board.InjectFault(kind, code, std::move(fault));
    }
    void AnswerWith(std::uint8_t kind, std::uint8_t code, Bytes payload) {
        vrxsim::Fault fault;
        fault.payload = std::move(payload);
        Answer(kind, code, fault);
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    std::string m_trace_path;
};

}  // namespace vrxtest
