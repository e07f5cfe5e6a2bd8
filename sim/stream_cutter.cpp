#include "stream_cutter.h"

#include "frame_codec.h"

namespace vrxsim {

StreamCutter::StreamCutter() { m_body.reserve(vrx::RECEIVE_BUFFER_SIZE); }

bool StreamCutter::Take(std::uint8_t b) {
    if (b == vrx::FRAME_START) {
        m_body.clear();
        m_state = State::Inside;
        return false;
    }
    if (m_state == State::Outside) return false;
    if (b == vrx::FRAME_END) {
        const bool complete = m_state == State::Inside;
        m_state = State::Outside;
        return complete;
    }
    if (m_state == State::Inside) {
        if (m_body.size() < static_cast<std::size_t>(vrx::RECEIVE_BUFFER_SIZE)) {
            m_body.push_back(b);
        } else {
            m_state = State::Overflowed;
        }
    }
    return false;
}

}  // namespace vrxsim
