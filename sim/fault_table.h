// The faults injected per (kind, code), and how a fault bends an answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "mcu_emulator.h"
#include "simulated_board.h"

namespace vrxsim {

class FaultTable {
public:
    // A fault with `times` 0 applies to nothing: it removes the entry.
    void Inject(std::uint8_t kind, std::uint8_t command, Fault fault);
    void Clear() { m_faults.clear(); }

    // The fault for the next answer of (kind, code), counted as used.
    std::optional<Fault> Take(std::uint8_t kind, std::uint8_t command);

private:
    std::map<std::pair<std::uint8_t, std::uint8_t>, Fault> m_faults;
};

// Rewrites the answer's header and payload as the fault says.
void BendAnswer(const Fault& fault, Message& answer);

}  // namespace vrxsim
