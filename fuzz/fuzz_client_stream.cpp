// Arbitrary bytes as what one client writes to the board socket, taken byte
// by byte as the broker takes them. The first byte sets the scene: bit 0 set,
// the port is closed; the other bits, every how many bytes the board takes
// the oldest request (0: never, so the line fills). Every request in line
// must be one of the client's frames byte for byte, cut again to the message
// it was queued as; the line never holds more than its limit, and only a
// request beyond that limit is the flood that cuts the client off.
#include <chrono>
#include <cstdint>
#include <memory>

#include "client_connection.h"
#include "require.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scene {
    bool port_open = true;
    std::size_t take_every = 0;
};

Scene SceneOf(std::uint8_t first) { return {(first & 1) == 0, static_cast<std::size_t>(first >> 1)}; }

bool SameHeader(const vrx::MessageHeader& header, const vrx::DecodedFrame& frame) {
    return header.group == frame.group && header.kind == frame.kind && header.command == frame.command;
}

// What the board would be sent: one whole frame, ending at its last byte.
void CheckRequest(const vrxd::QueuedRequest& request, std::uint64_t& last_ticket) {
    Require(request.length >= 2 && request.length <= vrxd::MAX_FRAME_BYTES, "a queued request fits a frame");
    Require(request.ticket > last_ticket, "requests leave in the order they came");
    last_ticket = request.ticket;
    vrx::FrameCutter cutter;
    vrx::DecodedFrame frame;
    for (std::size_t i = 0; i + 1 < request.length; ++i)
        Require(cutter.Feed(request.frame[i], frame) == 0, "a queued frame ends only at its last byte");
    Require(cutter.Feed(request.frame[request.length - 1], frame) == vrx::FRAME_OK, "a queued frame decodes");
    Require(vrxd::IsRequest(frame) && SameHeader(request.header, frame), "a queued frame is the request queued");
}

void CheckIntake(const vrxd::Intake& intake, std::size_t before, std::size_t after, const Scene& scene) {
    Require(after <= vrxd::REQUEST_QUEUE_LIMIT, "the line within its limit");
    switch (intake.kind) {
        case vrxd::IntakeKind::Queued:
            Require(scene.port_open && after == before + 1, "a request queued only while the port is open");
            return;
        case vrxd::IntakeKind::Flooded:
            Require(scene.port_open && before == vrxd::REQUEST_QUEUE_LIMIT && after == before,
                    "the flood is a request beyond a full line");
            return;
        case vrxd::IntakeKind::PortDown:
            Require(!scene.port_open && after == before, "a request refused only while the port is closed");
            return;
        case vrxd::IntakeKind::Dropped:
            Require(static_cast<std::size_t>(intake.reason) < vrxd::DROP_REASON_COUNT && after == before,
                    "a dropped frame has a reason and queues nothing");
            return;
        case vrxd::IntakeKind::Pending: Require(after == before, "a byte inside a frame queues nothing"); return;
    }
    Require(false, "an intake of a known kind");
}

void TakeOldest(vrxd::ClientConnection& client, std::uint64_t& last_ticket) {
    CheckRequest(*client.Front(), last_ticket);
    client.PopFront();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Scene scene = SceneOf(data[0]);
    // No socket: the connection's stream is only read here, never written.
    auto client = std::make_unique<vrxd::ClientConnection>(-1, 1);
    vrx::DecodedFrame frame;
    std::uint64_t next_ticket = 1;
    std::uint64_t last_ticket = 0;
    for (std::size_t i = 1; i < size; ++i) {
        const std::size_t before = client->Queued();
        const vrxd::Intake intake =
            client->Take(data[i], frame, scene.port_open, next_ticket, Clock::time_point{} + std::chrono::milliseconds(i));
        CheckIntake(intake, before, client->Queued(), scene);
        if (intake.kind == vrxd::IntakeKind::Flooded) return 0;  // the broker cuts the client off here
        if (scene.take_every != 0 && i % scene.take_every == 0 && client->Front()) TakeOldest(*client, last_ticket);
    }
    while (client->Front()) TakeOldest(*client, last_ticket);
    return 0;
}
