// One declarative description per command export: its kind and code, what
// its request payload holds, which checks its arguments pass, and how the
// response payload becomes its outputs. The request engine does the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame_codec.h"

namespace vrx {

inline constexpr int MAX_FIELDS = 5;
inline constexpr int MAX_FIXED_PAYLOAD = 2;

// How one output is read from a response payload, or one input packed
// into a request payload.
enum class Codec : std::uint8_t {
    Byte,       // the whole byte
    Bits,       // (byte >> shift) & mask
    U16,        // two bytes, low first
    Decivolts,  // two bytes, low first, tenths of a volt handed out as millivolts
};

struct Field {
    Codec codec = Codec::Byte;
    std::uint8_t at = 0;     // payload byte
    std::uint8_t shift = 0;  // bit position
    std::uint8_t mask = 0xFF;
    int min = 0;  // inputs: allowed values
    int max = 0;
};

// A KIND_GET response is accepted with exactly `response_length` payload
// bytes, or, for the G-sensor read, with more than one.
enum class Acceptance : std::uint8_t { Exact, MoreThanOne };

struct CommandSpec {
    const char* name;
    std::uint8_t kind;
    std::uint8_t code;
    std::uint8_t request_length;  // payload bytes sent
    std::array<std::uint8_t, MAX_FIXED_PAYLOAD> fixed;  // payload before inputs are packed in
    Acceptance acceptance;
    std::uint8_t response_length;  // KIND_GET: expected payload bytes
    std::uint8_t field_count;      // outputs of a read, inputs of a write
    std::array<Field, MAX_FIELDS> fields;
};

namespace table {

constexpr Field Byte(std::uint8_t at) { return {Codec::Byte, at, 0, 0xFF, 0, 0}; }
constexpr Field Bit(std::uint8_t at, std::uint8_t bit) { return {Codec::Bits, at, bit, 0x01, 0, 0}; }
constexpr Field Bits(std::uint8_t at, std::uint8_t shift, std::uint8_t mask) { return {Codec::Bits, at, shift, mask, 0, 0}; }
constexpr Field U16(std::uint8_t at) { return {Codec::U16, at, 0, 0xFF, 0, 0}; }
constexpr Field Decivolts(std::uint8_t at) { return {Codec::Decivolts, at, 0, 0xFF, 0, 0}; }
// An input of min..max, sent as its own byte at `at`, or ORed in at bit `shift`.
constexpr Field In(int min, int max, std::uint8_t at, std::uint8_t shift = 0) {
    return {Codec::Bits, at, shift, 0xFF, min, max};
}
constexpr Field Flag(std::uint8_t bit) { return In(0, 1, 0, bit); }

template <class... F>
constexpr CommandSpec Get(std::uint8_t code, std::uint8_t response_length, F... outputs) {
    return {"", KIND_GET, code, 0, {}, Acceptance::Exact, response_length,
            static_cast<std::uint8_t>(sizeof...(F)), {outputs...}};
}

template <class... F>
constexpr CommandSpec Set(std::uint8_t code, std::uint8_t request_length, F... inputs) {
    return {"", KIND_SET, code, request_length, {}, Acceptance::Exact, 1,
            static_cast<std::uint8_t>(sizeof...(F)), {inputs...}};
}

// A request payload that starts with constant bytes ahead of the inputs.
constexpr CommandSpec Prefixed(CommandSpec entry, std::uint8_t request_length,
                               std::array<std::uint8_t, MAX_FIXED_PAYLOAD> fixed) {
    entry.request_length = request_length;
    entry.fixed = fixed;
    return entry;
}

// The G-sensor exports check and pack their register, buffer and count
// themselves; the table gives their code and acceptance.
constexpr CommandSpec GsensorRead() { return {"", KIND_GET, 0x23, 2, {}, Acceptance::MoreThanOne, 0, 0, {}}; }
constexpr CommandSpec GsensorWrite() { return {"", KIND_SET, 0x23, 2, {}, Acceptance::Exact, 1, 0, {}}; }

constexpr CommandSpec Named(const char* name, CommandSpec entry) {
    entry.name = name;
    return entry;
}

}  // namespace table

// name, then kind and code, response length or request length, fields.
#define VRX4620_COMMANDS(X)                                                                              \
    /* identity and maintenance */                                                                       \
    X(GetMCUVersion, Get(0x01, 1, Byte(0)))                                                              \
    X(GetHWVersion, Get(0x02, 1, Byte(0)))                                                               \
    X(GetDTPVersion, Get(0x03, 1, Byte(0)))                                                              \
    X(GetBLVersion, Get(0x04, 1, Byte(0)))                                                               \
    X(GetPowerBoardVersion, Get(0x44, 1, Byte(0)))                                                       \
    X(GetExpansionBoardID, Get(0x32, 1, Bits(0, 0, 0x07), Bits(0, 3, 0x07)))                             \
    X(SetLoadDefault, Set(0x08, 0))                                                                      \
    X(SetFlashUpdate, Prefixed(Set(0x20, 0), 1, {0x01}))                                                 \
    /* power management */                                                                               \
    X(GetIgnitionStatus, Get(0x0A, 1, Byte(0)))                                                          \
    X(GetSupplyVoltage, Get(0x0B, 2, Decivolts(0)))                                                      \
    X(GetInputFrequency, Get(0x24, 2, U16(0)))                                                           \
    X(GetPowerType, Get(0x10, 1, Byte(0)))                                                               \
    X(GetDelayTimeOption, Get(0x11, 1, Bits(0, 0, 0x07), Bits(0, 3, 0x07), Bit(0, 6), Bit(0, 7)))        \
    X(SetDelayTimeOption, Set(0x11, 1, In(0, 7, 0, 0), In(0, 1, 0, 6), In(0, 7, 0, 3), In(0, 1, 0, 7)))  \
    X(GetStartupShutdownOption, Get(0x12, 1, Byte(0)))                                                   \
    X(SetStartupShutdownOption, Set(0x12, 1, In(0, 3, 0)))                                               \
    X(SetRTCTimer, Set(0x09, 3, In(0, 23, 0), In(0, 59, 1), In(0, 59, 2)))                               \
    X(GetAlarmTimer, Get(0x13, 3, Byte(0), Byte(1), Byte(2)))                                            \
    X(SetAlarmTimer, Set(0x13, 3, In(0, 23, 0), In(0, 59, 1), In(0, 59, 2)))                             \
    X(GetRTCStatus, Get(0x1B, 1, Byte(0)))                                                               \
    X(SetRTCControl, Set(0x1B, 1, In(0, 1, 0)))                                                          \
    /* module controls and watchdog */                                                                   \
    X(GetWWANStatus, Get(0x15, 1, Bit(0, 1), Bit(0, 0), Bit(0, 3)))                                      \
    X(SetWWANControl, Set(0x15, 1, Flag(1), Flag(0), Flag(3)))                                           \
    X(GetWiFiStatus, Get(0x16, 1, Bit(0, 0), Bit(0, 3)))                                                 \
    X(SetWiFiControl, Set(0x16, 1, Flag(0), Flag(3)))                                                    \
    X(GetBTStatus, Get(0x17, 1, Bit(0, 0)))                                                              \
    X(SetBTControl, Set(0x17, 1, Flag(0)))                                                               \
    X(GetGPSStatus, Get(0x18, 1, Byte(0)))                                                               \
    X(SetGPSControl, Set(0x18, 1, In(0, 1, 0)))                                                          \
    X(GetUSBStatus, Get(0x19, 1, Bit(0, 0), Bit(0, 1), Bit(0, 2), Bit(0, 3)))                            \
    X(SetUSBControl, Set(0x19, 1, Flag(0), Flag(1), Flag(2), Flag(3)))                                   \
    X(GetSIMCardStatus, Prefixed(Get(0x2D, 1, Bit(0, 0)), 1, {0x00}))                                    \
    X(SetSIMCardSelect, Prefixed(Set(0x2D, 2, In(0, 1, 1)), 2, {0x00}))                                  \
    X(GetWatchdogConfig, Get(0x1C, 2, Bit(0, 7), Byte(1)))                                               \
    X(SetWatchdogControl, Set(0x1C, 1, Flag(7)))                                                         \
    X(SetWatchdogTimer, Set(0x1D, 1, In(3, 255, 0)))                                                     \
    /* digital I/O, LEDs, fans, external 12 V, wake-on-LAN */                                            \
    X(GetMDOStatus, Get(0x21, 1, Bit(0, 0), Bit(0, 1), Bit(0, 2), Bit(0, 3)))                            \
    X(SetMDOControl, Set(0x21, 1, Flag(0), Flag(1), Flag(2), Flag(3)))                                   \
    X(GetMDIStatus, Get(0x22, 1, Bit(0, 0), Bit(0, 1), Bit(0, 2), Bit(0, 3)))                            \
    X(GetProgramLEDStatus, Get(0x33, 5, Byte(0), Byte(1), Byte(2), Byte(3), Byte(4)))                    \
    X(SetProgramLEDControl, Set(0x33, 5, In(0, 2, 0), In(0, 2, 1), In(0, 2, 2), In(0, 2, 3), In(0, 2, 4))) \
    X(GetFanValue, Get(0x41, 3, Byte(0), Byte(1), Byte(2)))                                              \
    X(SetFanValue, Set(0x41, 3, In(0, 100, 0), In(0, 100, 1), In(0, 100, 2)))                            \
    X(GetFanRPM, Get(0x42, 6, U16(0), U16(2), U16(4)))                                                   \
    X(GetFanMode, Get(0x43, 1, Byte(0)))                                                                 \
    X(SetFanMode, Set(0x43, 1, In(0, 1, 0)))                                                             \
    X(GetExternal12VStatus, Get(0x37, 1, Byte(0)))                                                       \
    X(SetExternal12VControl, Set(0x37, 1, In(0, 1, 0)))                                                  \
    X(GetWakeOnLanStatus, Get(0x36, 1, Byte(0)))                                                         \
    X(SetWakeOnLanControl, Set(0x36, 1, In(0, 1, 0)))                                                    \
    /* G-sensor registers */                                                                             \
    X(GetGsensorData, GsensorRead())                                                                     \
    X(SetGsensorData, GsensorWrite())

// Command ids: positions in COMMANDS, and so in the slot array.
enum class Cmd : std::uint8_t {
#define VRX4620_AS_ID(name, entry) name,
    VRX4620_COMMANDS(VRX4620_AS_ID)
#undef VRX4620_AS_ID
        Count
};

inline constexpr std::size_t COMMAND_COUNT = static_cast<std::size_t>(Cmd::Count);

inline constexpr std::array<CommandSpec, COMMAND_COUNT> COMMANDS = [] {
    using namespace table;
    return std::array<CommandSpec, COMMAND_COUNT>{{
#define VRX4620_AS_SPEC(name, entry) Named(#name, entry),
        VRX4620_COMMANDS(VRX4620_AS_SPEC)
#undef VRX4620_AS_SPEC
    }};
}();

constexpr const CommandSpec& EntryOf(Cmd id) { return COMMANDS[static_cast<std::size_t>(id)]; }


}  // namespace vrx
