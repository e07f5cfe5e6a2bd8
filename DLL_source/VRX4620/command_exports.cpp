// The command exports. Each is one line that names its table entry; the
// checks, packing and unpacking come from the table.
#include <algorithm>
#include <array>
#include <cstring>

#include "VRX4620.h"
#include "command_table.h"
#include "request_engine.h"

namespace vrx {
namespace {

// Turns plain int arguments into MCU requests and answers back into the caller's ints. An export
// names a command; Read or Write looks up its table entry at compile time and hands RunRequest
// three callables: one that checks the arguments, one that fills the payload, and one that takes
// the values from the response slot. The two G-sensor exports bring callables of their own,
// because their data is a byte block whose length the caller chooses. Get_DLL_Version alone
// bypasses this path and answers from constants. No state is kept here between calls.
constexpr int DLL_VERSION_MAJOR = 1;
constexpr int DLL_VERSION_MINOR = 1;
// Serves both G-sensor commands: it is the whole payload of a read, and the header in front of the
// data bytes of a write.
constexpr std::size_t GSENSOR_READ_PAYLOAD = 2;  // register, count
constexpr std::size_t GSENSOR_WRITE_CAPACITY = GSENSOR_READ_PAYLOAD + GSENSOR_MAX_WRITE;

// Room for the payload of every fixed-length request.
constexpr std::size_t FIXED_PAYLOAD_CAPACITY = [] {
    // Starting from MAX_FIXED_PAYLOAD instead of 0 keeps the capacity at least that large even if
    // every table request is shorter. PackFixed copies the full fixed array, so the longest
    // request_length alone would not be a sufficient measure.
    std::size_t longest = MAX_FIXED_PAYLOAD;
    for (const CommandSpec& entry : COMMANDS) longest = std::max<std::size_t>(longest, entry.request_length);
    return longest;
}();

// Every input is packed inside its request.
constexpr bool InputsFitRequests() {
    for (const CommandSpec& entry : COMMANDS) {
        // Only set entries place caller values into the request, so the field positions of other
        // kinds are not held against request_length.
        if (entry.kind != KIND_SET) continue;
        for (int i = 0; i < entry.field_count; ++i)
            if (entry.fields[static_cast<std::size_t>(i)].at >= entry.request_length) return false;
    }
    return true;
}
// Evaluated by the compiler: a table row whose input byte lies at or beyond its request length
// stops the build. With a length of 2, positions 0 and 1 pass and 2 fails.
static_assert(InputsFitRequests());

// Copies the whole fixed array but reports only request_length, so trailing array bytes may land
// in the buffer without counting as payload. It overwrites what was there, so it has to run before
// any input is merged in.
std::size_t PackFixed(const CommandSpec& entry, std::uint8_t* payload) {
    std::memcpy(payload, entry.fixed.data(), entry.fixed.size());
    return entry.request_length;
}

template <Cmd id, class... Outputs>
int Read(Outputs*... outputs) {
    constexpr const CommandSpec& entry = EntryOf(id);
    // A wrong number of pointers, or a set command used for reading, fails to compile. The order
    // of the pointers is not checked, only their count.
    static_assert(entry.kind == KIND_GET && entry.field_count == sizeof...(Outputs));
    const std::array<int*, sizeof...(Outputs)> out{outputs...};
    // The callables capture locals of this function by reference, so they are valid only until
    // this call returns.
    return RunRequest<FIXED_PAYLOAD_CAPACITY>(
        id,
        [&] {
            // All pointers are examined before a value is stored, so one null among several leaves
            // the others unwritten.
            for (const int* p : out)
                if (!p) return DEV_ERR_NULL_POINTER;
            return DEV_OK;
        },
        [](std::uint8_t* payload) { return PackFixed(entry, payload); },
        [&](const ResponseSlot& slot) {
            // Pairing is by position: the first pointer receives values[0], the second values[1],
            // so an export must pass its pointers in the order of the table's fields.
            for (std::size_t i = 0; i < out.size(); ++i) *out[i] = slot.values[i];
        });
}

template <Cmd id, class... Inputs>
int Write(Inputs... inputs) {
    constexpr const CommandSpec& entry = EntryOf(id);
    // Commands without inputs, such as SetLoadDefault, match a field_count of 0; their loops do
    // nothing and the fixed bytes go out as they are.
    static_assert(entry.kind == KIND_SET && entry.field_count == sizeof...(Inputs));
    const std::array<int, sizeof...(Inputs)> in{inputs...};
    return RunRequest<FIXED_PAYLOAD_CAPACITY>(
        id,
        [&] {
            // Both limits are inclusive. This also keeps negative numbers and oversized values
            // away from the shift and the narrowing cast below, as far as the table's limits fit
            // the field.
            for (std::size_t i = 0; i < in.size(); ++i)
                if (in[i] < entry.fields[i].min || in[i] > entry.fields[i].max) return DEV_ERR_ARGUMENT_RANGE;
            return DEV_OK;
        },
        [&](std::uint8_t* payload) {
            const std::size_t length = PackFixed(entry, payload);
            // OR lets several inputs share a byte: if it holds 0x01, an input of 1 with shift 2
            // makes it 0x05. It can only set bits, so a field's bits must be zero in the fixed
            // bytes, or an input of 0 would have no effect.
            for (std::size_t i = 0; i < in.size(); ++i)
                payload[entry.fields[i].at] |= static_cast<std::uint8_t>(in[i] << entry.fields[i].shift);
            return length;
        },
        [](const ResponseSlot&) {});
}

// The order of the tests decides the code when several arguments are bad: a null buffer with count
// 0 gives DEV_ERR_NULL_POINTER, but with a register out of range it gives DEV_ERR_ARGUMENT_RANGE.
int CheckGsensorRange(int reg, int first_register, const void* buffer, int count, int max_count) {
    if (reg < first_register || reg > GSENSOR_LAST_REGISTER) return DEV_ERR_ARGUMENT_RANGE;
    if (!buffer) return DEV_ERR_NULL_POINTER;
    if (count < 1 || count > max_count) return DEV_ERR_ARGUMENT_RANGE;
    return DEV_OK;
}

}  // namespace
}  // namespace vrx

using vrx::Cmd;
using vrx::Read;
using vrx::Write;

extern "C" {

VRX4620_API void Get_DLL_Version(int* major, int* minor) {
    if (!major || !minor) return;
    *major = vrx::DLL_VERSION_MAJOR;
    *minor = vrx::DLL_VERSION_MINOR;
}

VRX4620_API int GetMCUVersion(int* v) { return Read<Cmd::GetMCUVersion>(v); }
VRX4620_API int GetHWVersion(int* v) { return Read<Cmd::GetHWVersion>(v); }
VRX4620_API int GetDTPVersion(int* v) { return Read<Cmd::GetDTPVersion>(v); }
VRX4620_API int GetBLVersion(int* v) { return Read<Cmd::GetBLVersion>(v); }
VRX4620_API int GetPowerBoardVersion(int* v) { return Read<Cmd::GetPowerBoardVersion>(v); }
VRX4620_API int GetExpansionBoardID(int* a, int* b) { return Read<Cmd::GetExpansionBoardID>(a, b); }
VRX4620_API int SetLoadDefault(void) { return Write<Cmd::SetLoadDefault>(); }
VRX4620_API int SetFlashUpdate(void) { return Write<Cmd::SetFlashUpdate>(); }

VRX4620_API int GetIgnitionStatus(int* v) { return Read<Cmd::GetIgnitionStatus>(v); }
VRX4620_API int GetSupplyVoltage(int* v) { return Read<Cmd::GetSupplyVoltage>(v); }
VRX4620_API int GetInputFrequency(int* v) { return Read<Cmd::GetInputFrequency>(v); }
VRX4620_API int GetPowerType(int* v) { return Read<Cmd::GetPowerType>(v); }
VRX4620_API int GetDelayTimeOption(int* a, int* b, int* c, int* d) { return Read<Cmd::GetDelayTimeOption>(a, b, c, d); }
// The argument order differs from GetDelayTimeOption, which returns both options before both
// enables. Values read as 2, 5, 1, 0 must be passed here as 2, 1, 5, 0.
VRX4620_API int SetDelayTimeOption(int a, int b, int c, int d) { return Write<Cmd::SetDelayTimeOption>(a, b, c, d); }
VRX4620_API int GetStartupShutdownOption(int* v) { return Read<Cmd::GetStartupShutdownOption>(v); }
VRX4620_API int SetStartupShutdownOption(int v) { return Write<Cmd::SetStartupShutdownOption>(v); }
VRX4620_API int SetRTCTimer(int h, int m, int s) { return Write<Cmd::SetRTCTimer>(h, m, s); }
VRX4620_API int GetAlarmTimer(int* h, int* m, int* s) { return Read<Cmd::GetAlarmTimer>(h, m, s); }
VRX4620_API int SetAlarmTimer(int h, int m, int s) { return Write<Cmd::SetAlarmTimer>(h, m, s); }
VRX4620_API int GetRTCStatus(int* v) { return Read<Cmd::GetRTCStatus>(v); }
VRX4620_API int SetRTCControl(int v) { return Write<Cmd::SetRTCControl>(v); }

VRX4620_API int GetWWANStatus(int* a, int* b, int* c) { return Read<Cmd::GetWWANStatus>(a, b, c); }
VRX4620_API int SetWWANControl(int a, int b, int c) { return Write<Cmd::SetWWANControl>(a, b, c); }
VRX4620_API int GetWiFiStatus(int* a, int* b) { return Read<Cmd::GetWiFiStatus>(a, b); }
VRX4620_API int SetWiFiControl(int a, int b) { return Write<Cmd::SetWiFiControl>(a, b); }
VRX4620_API int GetBTStatus(int* v) { return Read<Cmd::GetBTStatus>(v); }
VRX4620_API int SetBTControl(int v) { return Write<Cmd::SetBTControl>(v); }
VRX4620_API int GetGPSStatus(int* v) { return Read<Cmd::GetGPSStatus>(v); }
VRX4620_API int SetGPSControl(int v) { return Write<Cmd::SetGPSControl>(v); }
VRX4620_API int GetUSBStatus(int* a, int* b, int* c, int* d) { return Read<Cmd::GetUSBStatus>(a, b, c, d); }
// One request carries all four switches, so changing one means passing the current state of the
// other three. Reading them first is a separate exchange, and another thread's request may come in
// between.
VRX4620_API int SetUSBControl(int a, int b, int c, int d) { return Write<Cmd::SetUSBControl>(a, b, c, d); }
VRX4620_API int GetSIMCardStatus(int* v) { return Read<Cmd::GetSIMCardStatus>(v); }
VRX4620_API int SetSIMCardSelect(int v) { return Write<Cmd::SetSIMCardSelect>(v); }
VRX4620_API int GetWatchdogConfig(int* a, int* b) { return Read<Cmd::GetWatchdogConfig>(a, b); }
VRX4620_API int SetWatchdogControl(int v) { return Write<Cmd::SetWatchdogControl>(v); }
VRX4620_API int SetWatchdogTimer(int v) { return Write<Cmd::SetWatchdogTimer>(v); }

VRX4620_API int GetMDOStatus(int* a, int* b, int* c, int* d) { return Read<Cmd::GetMDOStatus>(a, b, c, d); }
VRX4620_API int SetMDOControl(int a, int b, int c, int d) { return Write<Cmd::SetMDOControl>(a, b, c, d); }
VRX4620_API int GetMDIStatus(int* a, int* b, int* c, int* d) { return Read<Cmd::GetMDIStatus>(a, b, c, d); }
VRX4620_API int GetProgramLEDStatus(int* a, int* b, int* c, int* d, int* e) {
    return Read<Cmd::GetProgramLEDStatus>(a, b, c, d, e);
}
VRX4620_API int SetProgramLEDControl(int a, int b, int c, int d, int e) {
    return Write<Cmd::SetProgramLEDControl>(a, b, c, d, e);
}
VRX4620_API int GetFanValue(int* a, int* b, int* c) { return Read<Cmd::GetFanValue>(a, b, c); }
VRX4620_API int SetFanValue(int a, int b, int c) { return Write<Cmd::SetFanValue>(a, b, c); }
VRX4620_API int GetFanRPM(int* a, int* b, int* c) { return Read<Cmd::GetFanRPM>(a, b, c); }
VRX4620_API int GetFanMode(int* v) { return Read<Cmd::GetFanMode>(v); }
VRX4620_API int SetFanMode(int v) { return Write<Cmd::SetFanMode>(v); }
VRX4620_API int GetExternal12VStatus(int* v) { return Read<Cmd::GetExternal12VStatus>(v); }
VRX4620_API int SetExternal12VControl(int v) { return Write<Cmd::SetExternal12VControl>(v); }
VRX4620_API int GetWakeOnLanStatus(int* v) { return Read<Cmd::GetWakeOnLanStatus>(v); }
VRX4620_API int SetWakeOnLanControl(int v) { return Write<Cmd::SetWakeOnLanControl>(v); }

VRX4620_API int GetGsensorData(int reg, char* buffer, int count) {
    using namespace vrx;
    return RunRequest<GSENSOR_READ_PAYLOAD>(
        Cmd::GetGsensorData, [&] { return CheckGsensorRange(reg, 0, buffer, count, GSENSOR_MAX_READ); },
        [&](std::uint8_t* payload) {
            // The range check bounds both numbers, so these casts to a byte lose nothing.
            payload[0] = static_cast<std::uint8_t>(reg);
            payload[1] = static_cast<std::uint8_t>(count);
            return GSENSOR_READ_PAYLOAD;
        },
        [&](const ResponseSlot& slot) {
            // Only the values that came, and never more than asked for.
            const int n = std::min(slot.byte_count, count);
            // If 10 registers were asked for and 6 bytes came, 6 are copied and the last 4 bytes
            // of the buffer keep their old content.
            std::memcpy(buffer, slot.bytes.data(), static_cast<std::size_t>(n));
        });
}

VRX4620_API int SetGsensorData(int reg, const char* data, int count) {
    using namespace vrx;
    // The capacity is for the largest write, while the length returned by the packing callable is
    // the one actually used. The first register is 1 here, where the read accepts 0.
    return RunRequest<GSENSOR_WRITE_CAPACITY>(
        Cmd::SetGsensorData, [&] { return CheckGsensorRange(reg, 1, data, count, GSENSOR_MAX_WRITE); },
        [&](std::uint8_t* payload) {
            payload[0] = static_cast<std::uint8_t>(reg);
            payload[1] = static_cast<std::uint8_t>(count);
            std::memcpy(payload + 2, data, static_cast<std::size_t>(count));
            // Header plus data: a count of 3 gives a payload of 5 bytes.
            return GSENSOR_READ_PAYLOAD + static_cast<std::size_t>(count);
        },
        [](const ResponseSlot&) {});
}

}
