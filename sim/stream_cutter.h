// Cuts frame bodies out of the byte stream from the host: a body runs from a
// start byte to the next end byte. A second start byte restarts the body;
// bytes outside a frame are skipped; a body that grows past the receive
// buffer is dropped with the rest of its frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vrxsim {

class StreamCutter {
public:
    StreamCutter();

    // Calls on_body(std::span<const std::uint8_t>) for every complete body.
    template <class OnBody>
    void Feed(std::span<const std::uint8_t> bytes, OnBody&& on_body) {
        for (std::uint8_t b : bytes) {
            if (Take(b)) on_body(std::span<const std::uint8_t>(m_body));
        }
    }

private:
    enum class State { Outside, Inside, Overflowed };
    // True when `b` completed a body.
    bool Take(std::uint8_t b);

    State m_state = State::Outside;
    std::vector<std::uint8_t> m_body;
};

}  // namespace vrxsim
