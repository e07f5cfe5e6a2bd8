// The link's byte-level trace. Every text here is what a technician reading
// the console expects to see, byte for byte.
#pragma once

#include <cstdint>

#include "frame_codec.h"
#include "frame_cutter.h"

namespace vrx {

class LinkTrace final : public CutterObserver {
public:
    // (Re)opens the destination; the previous one is closed first.
    void Open();
    void Close();

    // printf-style text; the format supplies its own line ends.
    [[gnu::format(printf, 2, 3)]] void Line(const char* format, ...);
    void Write(const std::uint8_t* frame, int count);
    // A message that must reach the console also while the link is closed.
    void Notice(const char* text);  // "Write => f1 .. f2"

    void OnFrameStart() override;
    void OnByte(std::uint8_t byte) override;
    void OnOverflow() override;
    void OnCrcCompared(std::uint8_t computed, std::uint8_t received) override;
    void OnDecoded(const std::uint8_t* message, int length) override;
    void OnFrameEnd() override;
};

LinkTrace& Trace();

}  // namespace vrx
