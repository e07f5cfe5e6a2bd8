// Cuts frames out of a received byte stream, one byte at a time: bytes
// before a start byte are discarded, a second start byte restarts the frame,
// an end byte hands the body to DecodeFrame, and a body longer than the
// receive buffer is dropped. Every pass ends with one result and the next
// starts over at the next start byte. Both ends of the line cut this way.
#pragma once

#include <cstdint>
#include <span>

#include "frame_codec.h"

namespace vrx {

class CutterObserver : public DecodeObserver {
public:
    virtual void OnFrameStart() = 0;          // a start byte while waiting for one
    virtual void OnByte(std::uint8_t byte) = 0;  // every byte read
    virtual void OnOverflow() = 0;
    virtual void OnFrameEnd() = 0;  // a pass ended with a result

protected:
    ~CutterObserver() = default;
};

class FrameCutter {
public:
    explicit FrameCutter(CutterObserver* observer = nullptr) : m_observer(observer) {}

    // 0 while the pass goes on; otherwise the pass's result: FRAME_OK with
    // `frame` filled, DEV_ERR_FRAME_FORMAT, DEV_ERR_FRAME_CRC or
    // DEV_ERR_RECEIVE_OVERFLOW.
    int Feed(std::uint8_t byte, DecodedFrame& frame);
    // Drops a partly read frame.
    void Reset();
    // The escaped body of the pass that has just ended with a decode result.
    std::span<const std::uint8_t> Body() const { return {m_body, static_cast<std::size_t>(m_count)}; }

private:
    int EndPass(int result);

    CutterObserver* m_observer;
    bool m_in_frame = false;
    int m_count = 0;
    std::uint8_t m_body[RECEIVE_BUFFER_SIZE];
};

}  // namespace vrx
