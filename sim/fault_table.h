// The faults injected per (kind, code), and how a fault bends an answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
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

// The faults the console makes by name ("fault get 0x01 bad-crc"), each the
// kind of misbehaviour a real line or MCU shows.
struct NamedFault {
    const char* name;
    const char* help;
    void (*bend)(Fault& fault);
};

std::span<const NamedFault> NamedFaults();
// The named fault applying `times` times (-1: until cleared, 0: removes it).
std::optional<Fault> FaultNamed(std::string_view name, int times);

}  // namespace vrxsim
