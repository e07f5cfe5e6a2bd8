// The request engine: one synchronous exchange per command export, one
// response slot per export, one lock for all of them, and the routing of
// decoded responses from the receiver thread to the slots.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "VRX4620.h"
#include "command_table.h"
#include "frame_codec.h"
#include "platform/manual_reset_event.h"
#include "protocol.h"
#include "serial_link.h"

namespace vrx {

struct ResponseSlot {
    platform::ManualResetEvent event{true};
    // Written by the receiver as it sets the event, read by the requester
    // after its wait; both under the event's lock.
    int status = 0;
    std::array<int, MAX_FIELDS> values{};
    std::array<std::uint8_t, GSENSOR_MAX_READ> bytes{};  // G-sensor read only
    int byte_count = 0;
};

// Holds the one request lock for the whole exchange, wait included.
class RequestLockGuard {
public:
    RequestLockGuard();
    ~RequestLockGuard();
    RequestLockGuard(const RequestLockGuard&) = delete;
    RequestLockGuard& operator=(const RequestLockGuard&) = delete;
};

ResponseSlot& SlotOf(Cmd id);
void ResetSlot(ResponseSlot& slot);
// DEV_OK when the event is set within the time, DEV_ERR_TIMEOUT when it is
// not, DEV_ERR_NOT_CONNECTED at once on a closed link.
int WaitForResponse(platform::ManualResetEvent& event, int milliseconds);

// Frames the export's request around `payload` into `frame`, traces and
// writes it, and waits for the response. DEV_OK, DEV_ERR_WRITE_FAILED or
// DEV_ERR_TIMEOUT.
int Exchange(Cmd id, const std::uint8_t* payload, std::size_t payload_length, std::uint8_t* frame);

// The request procedure every command export follows. `check` returns DEV_OK
// or the failing check's code; `pack` writes at most PayloadCapacity payload
// bytes and returns their number; `collect` copies the slot's values out when
// the response was good.
template <std::size_t PayloadCapacity, class Check, class Pack, class Collect>
int RunRequest(Cmd id, Check&& check, Pack&& pack, Collect&& collect) {
    RequestLockGuard guard;
    ResponseSlot& slot = SlotOf(id);
    ResetSlot(slot);
    if (!LinkOpen()) return DEV_ERR_NOT_CONNECTED;
    if (const int verdict = check(); verdict != DEV_OK) return verdict;

    std::uint8_t payload[PayloadCapacity] = {};
    std::uint8_t frame[FrameCapacity(PayloadCapacity)] = {};
    const std::size_t payload_length = pack(payload);
    if (const int sent = Exchange(id, payload, payload_length, frame); sent != DEV_OK) return sent;

    return slot.event.Read([&] {
        if (slot.status == DEV_OK) collect(slot);
        return slot.status;
    });
}

// The link's sink: responses to their slots, events to the callbacks.
void RouteFrame(const DecodedFrame& frame);

}  // namespace vrx
