#include "request_engine.h"

#include <algorithm>

#include "events.h"
#include "link_trace.h"

namespace vrx {
namespace {

// Declared before the slots so that it is constructed first and destroyed last.
std::mutex request_lock;
std::array<ResponseSlot, COMMAND_COUNT> slots;

using SlotIndex = std::array<std::int8_t, 256>;

constexpr SlotIndex IndexOfKind(std::uint8_t kind) {
    SlotIndex index{};
    for (auto& entry : index) entry = -1;
    for (std::size_t i = 0; i < COMMANDS.size(); ++i)
        if (COMMANDS[i].kind == kind) index[COMMANDS[i].code] = static_cast<std::int8_t>(i);
    return index;
}

constexpr SlotIndex GET_SLOTS = IndexOfKind(KIND_GET);
constexpr SlotIndex SET_SLOTS = IndexOfKind(KIND_SET);

int LowByteFirst(const std::uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

int Unpack(const Field& field, const std::uint8_t* payload) {
    switch (field.codec) {
        case Codec::Byte: return payload[field.at];
        case Codec::Bits: return (payload[field.at] >> field.shift) & field.mask;
        case Codec::U16: return LowByteFirst(payload + field.at);
        case Codec::Decivolts: return LowByteFirst(payload + field.at) * 100;
    }
    return 0;
}

// Every output a read hands out lies inside the response it accepts.
constexpr bool OutputsFitResponses() {
    for (const CommandSpec& entry : COMMANDS) {
        if (entry.kind != KIND_GET) continue;
        for (int i = 0; i < entry.field_count; ++i) {
            const Field& f = entry.fields[static_cast<std::size_t>(i)];
            const int last = f.at + ((f.codec == Codec::U16 || f.codec == Codec::Decivolts) ? 1 : 0);
            if (last >= entry.response_length) return false;
        }
    }
    return true;
}
static_assert(OutputsFitResponses());

void StoreGetResponse(const CommandSpec& entry, ResponseSlot& slot, const std::uint8_t* payload,
                      std::int32_t length) {
    if (entry.acceptance == Acceptance::MoreThanOne) {
        if (length <= 1) return;
        // Byte 0 leads; the register values follow it.
        slot.byte_count = std::min<int>(length - 1, GSENSOR_MAX_READ);
        std::copy_n(payload + 1, slot.byte_count, slot.bytes.begin());
    } else {
        if (length != entry.response_length) return;
        for (int i = 0; i < entry.field_count; ++i)
            slot.values[static_cast<std::size_t>(i)] = Unpack(entry.fields[static_cast<std::size_t>(i)], payload);
    }
    slot.status = DEV_OK;
}

void RouteGetResponse(std::uint8_t command, const std::uint8_t* payload, std::int32_t length) {
    const int index = GET_SLOTS[command];
    if (index < 0) return;
    ResponseSlot& slot = slots[static_cast<std::size_t>(index)];
    slot.event.SetAfter(
        [&] { StoreGetResponse(COMMANDS[static_cast<std::size_t>(index)], slot, payload, length); });
}

void RouteSetResponse(std::uint8_t command, const std::uint8_t* payload, std::int32_t length) {
    const int index = SET_SLOTS[command];
    if (index < 0) return;
    ResponseSlot& slot = slots[static_cast<std::size_t>(index)];
    slot.event.SetAfter([&] {
        if (length == 1) slot.status = payload[0];
    });
}

}  // namespace

RequestLockGuard::RequestLockGuard() { request_lock.lock(); }
RequestLockGuard::~RequestLockGuard() { request_lock.unlock(); }

ResponseSlot& SlotOf(Cmd id) { return slots[static_cast<std::size_t>(id)]; }

void ResetSlot(ResponseSlot& slot) {
    slot.event.ResetAfter([&slot] { slot.status = DEV_ERR_BAD_RESPONSE; });
}

int WaitForResponse(platform::ManualResetEvent& event, int milliseconds) {
    if (!LinkOpen()) return DEV_ERR_NOT_CONNECTED;
    return event.WaitFor(std::chrono::milliseconds(milliseconds)) ? DEV_OK : DEV_ERR_TIMEOUT;
}

int Exchange(Cmd id, const std::uint8_t* payload, std::size_t payload_length, std::uint8_t* frame) {
    const CommandSpec& entry = EntryOf(id);
    const std::int32_t frame_length =
        BuildFrame(frame, MessageHeader{GROUP_MAIN, entry.kind, entry.code}, payload, payload_length);
    Trace().Write(frame, frame_length);
    if (!WriteFrame(frame, static_cast<std::size_t>(frame_length))) return DEV_ERR_WRITE_FAILED;
    if (WaitForResponse(SlotOf(id).event, RESPONSE_TIMEOUT_MS) != DEV_OK) return DEV_ERR_TIMEOUT;
    return DEV_OK;
}

void RouteFrame(const DecodedFrame& frame) {
    // The MCU also speaks groups 6, 7, 8, 10, 11 and 0x80; none of them asks
    // anything of the host, so they go the way of unknown groups.
    if (frame.group != GROUP_MAIN) return;
    switch (frame.kind) {
        case KIND_GET: RouteGetResponse(frame.command, frame.payload, frame.payload_length); break;
        case KIND_SET: RouteSetResponse(frame.command, frame.payload, frame.payload_length); break;
        case KIND_EVENT: RouteEvent(frame.command, frame.payload, frame.payload_length); break;
        default: break;
    }
}

}  // namespace vrx

extern "C" {

// The link hands every decoded frame to the engine; nothing below calls up.
VRX4620_API int Connect(void) { return vrx::OpenLink(vrx::RouteFrame); }

VRX4620_API int Disconnect(void) {
    vrx::CloseLink();
    return 0;
}

}
