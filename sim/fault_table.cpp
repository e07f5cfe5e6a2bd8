/*
 * Stores faults under a (kind, command) pair and applies them to unframed answers. Inject files a
 * fault, Take hands it out and counts its use, and BendAnswer rewrites the message with it.
 * BendAnswer covers only header and payload; checksum, noise, delay and silence stay in the Fault
 * for its caller. FaultNamed builds a Fault from a table row, ready for Inject.
 */
#include "fault_table.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "frame_codec.h"

namespace vrxsim {

void FaultTable::Inject(std::uint8_t kind, std::uint8_t command, Fault fault) {
    const auto key = std::make_pair(kind, command);
    if (fault.times == 0) {
        m_faults.erase(key);
        return;
    }
    // A new fault replaces the old one with its remaining skip and times, so a pair never holds
    // two.
    m_faults.insert_or_assign(key, std::move(fault));
}

std::optional<Fault> FaultTable::Take(std::uint8_t kind, std::uint8_t command) {
    const auto it = m_faults.find({kind, command});
    if (it == m_faults.end()) return std::nullopt;
    // Skips are spent before uses: with skip 2 and times 1, two answers pass unbent, the third
    // gets the fault, and the entry is gone.
    if (it->second.skip > 0) {
        --it->second.skip;
        return std::nullopt;
    }
    // A negative count is never decremented, so the fault stays until it is replaced or removed.
    if (it->second.times < 0) return it->second;
    // Copied first, because erasing the entry destroys the original.
    Fault fault = it->second;
    if (--it->second.times == 0) m_faults.erase(it);
    return fault;
}

void BendAnswer(const Fault& fault, Message& answer) {
    if (fault.payload) answer.payload = *fault.payload;
    // Looks at the kind before the override below changes it. The status replaces the whole
    // payload, even one set just above.
    if (fault.status && answer.kind == vrx::KIND_SET) answer.payload.assign(1, *fault.status);
    if (fault.payload_length_delta > 0) {
        answer.payload.resize(answer.payload.size() + static_cast<std::size_t>(fault.payload_length_delta), 0);
    } else if (fault.payload_length_delta < 0) {
        // Capped at the payload size, so an empty payload stays empty instead of the size wrapping
        // around.
        const auto drop = std::min(answer.payload.size(), static_cast<std::size_t>(-static_cast<long long>(fault.payload_length_delta)));
        answer.payload.resize(answer.payload.size() - drop);
    }
    if (fault.group) answer.group = *fault.group;
    if (fault.kind) answer.kind = *fault.kind;
    if (fault.command) answer.command = *fault.command;
}

namespace {

using namespace std::chrono_literals;

// Longer than the host's wait for an answer, so the answer comes after the
// host gave up on it: a late duplicate of an answer the host no longer wants.
constexpr auto LATE_ANSWER_DELAY = 1500ms;
// The status byte of a refused write that no command refuses by itself.
constexpr std::uint8_t REFUSED_STATUS = 0x03;

constexpr std::array<NamedFault, 9> NAMED_FAULTS = {{
    {"silent", "no answer", [](Fault& f) { f.no_answer = true; }},
    {"bad-crc", "a wrong checksum", [](Fault& f) { f.bad_crc = true; }},
    // Noise, then a frame that never ends: the answer's start byte begins anew.
    {"garbage", "bytes ahead of the frame", [](Fault& f) { f.garbage_before = {0x00, 0xF2, 0xF0, 0x13, 0xF1, 0x00}; }},
    {"bytewise", "the frame one byte at a time", [](Fault& f) { f.byte_by_byte = true; }},
    {"short", "one payload byte too few", [](Fault& f) { f.payload_length_delta = -1; }},
    {"long", "one payload byte too many", [](Fault& f) { f.payload_length_delta = 1; }},
    {"refuse", "a write refused with status 0x03", [](Fault& f) { f.status = REFUSED_STATUS; }},
    {"late", "the answer 1.5 s late", [](Fault& f) { f.delay = LATE_ANSWER_DELAY; }},
    {"off", "the fault removed", [](Fault& f) { f.times = 0; }},
}};

}  // namespace

std::span<const NamedFault> NamedFaults() { return NAMED_FAULTS; }

std::optional<Fault> FaultNamed(std::string_view name, int times) {
    const auto it = std::find_if(NAMED_FAULTS.begin(), NAMED_FAULTS.end(),
                                 [&](const NamedFault& named) { return name == named.name; });
    if (it == NAMED_FAULTS.end()) return std::nullopt;
    Fault fault;
    fault.times = times;
    // Runs after `times` is set, so "off" can overwrite it with 0, which makes Inject erase the
    // entry.
    it->bend(fault);
    return fault;
}

}  // namespace vrxsim
