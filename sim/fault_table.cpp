#include "fault_table.h"

#include <algorithm>

#include "frame_codec.h"

namespace vrxsim {

void FaultTable::Inject(std::uint8_t kind, std::uint8_t command, Fault fault) {
    const auto key = std::make_pair(kind, command);
    if (fault.times == 0) {
        m_faults.erase(key);
        return;
    }
    m_faults.insert_or_assign(key, std::move(fault));
}

std::optional<Fault> FaultTable::Take(std::uint8_t kind, std::uint8_t command) {
    const auto it = m_faults.find({kind, command});
    if (it == m_faults.end()) return std::nullopt;
    if (it->second.skip > 0) {
        --it->second.skip;
        return std::nullopt;
    }
    if (it->second.times < 0) return it->second;
    Fault fault = it->second;
    if (--it->second.times == 0) m_faults.erase(it);
    return fault;
}

void BendAnswer(const Fault& fault, Message& answer) {
    if (fault.payload) answer.payload = *fault.payload;
    if (fault.status && answer.kind == vrx::KIND_SET) answer.payload.assign(1, *fault.status);
    if (fault.payload_length_delta > 0) {
        answer.payload.resize(answer.payload.size() + static_cast<std::size_t>(fault.payload_length_delta), 0);
    } else if (fault.payload_length_delta < 0) {
        const auto drop = std::min(answer.payload.size(), static_cast<std::size_t>(-static_cast<long long>(fault.payload_length_delta)));
        answer.payload.resize(answer.payload.size() - drop);
    }
    if (fault.group) answer.group = *fault.group;
    if (fault.kind) answer.kind = *fault.kind;
    if (fault.command) answer.command = *fault.command;
}

}  // namespace vrxsim
