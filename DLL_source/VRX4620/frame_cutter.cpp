#include "frame_cutter.h"

namespace vrx {

int FrameCutter::Feed(std::uint8_t byte, DecodedFrame& frame) {
    if (!m_in_frame) {
        if (byte == FRAME_START && m_observer) m_observer->OnFrameStart();
        if (m_observer) m_observer->OnByte(byte);
        if (byte == FRAME_START) {
            m_in_frame = true;
            m_count = 0;
        }
        return 0;
    }
    if (m_observer) m_observer->OnByte(byte);
    switch (byte) {
        case FRAME_START:
            m_count = 0;
            return 0;
        case FRAME_END:
            return EndPass(DecodeFrame(m_body, m_count, frame, m_observer));
        default:
            if (m_count == RECEIVE_BUFFER_SIZE) {
                if (m_observer) m_observer->OnOverflow();
                return EndPass(DEV_ERR_RECEIVE_OVERFLOW);
            }
            m_body[m_count++] = byte;
            return 0;
    }
}

void FrameCutter::Reset() {
    m_in_frame = false;
    m_count = 0;
}

// The body stays readable until the next start byte.
int FrameCutter::EndPass(int result) {
    m_in_frame = false;
    if (m_observer) m_observer->OnFrameEnd();
    return result;
}

}  // namespace vrx
