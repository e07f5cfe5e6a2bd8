/*
 * Turns one request into its answer, choosing by group, kind and then command code. Reads and
 * writes each try the accelerometer first, then their own table of special commands, then the
 * stored settings, so a code found earlier hides a later match. Values come from the Board and
 * changes go to it; the class keeps nothing between requests. False travels up from the read or
 * write step to the caller as "no answer", while a rejected write is still answered with a status
 * byte.
 */
#include "mcu_emulator.h"

#include <algorithm>
#include <array>

#include "frame_codec.h"

namespace vrxsim {
namespace {

constexpr std::uint8_t GSENSOR = 0x23;
constexpr std::uint8_t WATCHDOG_CONFIG = 0x1C;
constexpr std::size_t GSENSOR_READ_REQUEST = 2;    // register, count
constexpr std::size_t GSENSOR_WRITE_HEADER = 2;    // register, count, then the data

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void PutU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

// The reads that are not a stored setting: identity, what the board measures,
// and the watchdog, whose two settings are read together.
struct ReadCommand {
    std::uint8_t code;
    // Must equal the number of bytes `read` writes: AnswerRead sizes the buffer from it, and
    // `read` gets a bare pointer with no bound.
    std::uint8_t length;
    void (*read)(const Board&, std::uint8_t* out);
};

constexpr std::array<ReadCommand, 13> READS = {{
    {0x01, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.GetIdentity().mcu_version; }},
    {0x02, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.GetIdentity().pcb_revision; }},
    {0x03, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.GetIdentity().dtp_version; }},
    {0x04, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.GetIdentity().boot_loader; }},
    {0x0A, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.Ignition() ? 1 : 0; }},
    {0x0B, 2, [](const Board& b, std::uint8_t* out) { PutU16(out, b.SupplyDecivolts()); }},
    {0x10, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.PowerType(); }},
    {WATCHDOG_CONFIG, 2,
     [](const Board& b, std::uint8_t* out) {
         out[0] = b.SettingValue(Setting::WatchdogEnable)[0];
         out[1] = b.SettingValue(Setting::WatchdogTimeout)[0];
     }},
    {0x22, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.Inputs(); }},
    {0x24, 2, [](const Board& b, std::uint8_t* out) { PutU16(out, b.InputFrequency()); }},
    {0x32, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.GetIdentity().expansion_boards; }},
    {0x42, 6,
     [](const Board& b, std::uint8_t* out) {
         const auto rpm = b.FanRpm();
         // Fan 1 goes to offsets 2 and 3. The row's 6 bytes hold three fans, so a longer rpm array
         // needs a larger length in this row.
         for (std::size_t fan = 0; fan < rpm.size(); ++fan) PutU16(out + 2 * fan, rpm[fan]);
     }},
    {0x44, 1, [](const Board& b, std::uint8_t* out) { out[0] = b.GetIdentity().power_board; }},
}};

// The writes that are not a stored setting.
struct WriteCommand {
    std::uint8_t code;
    // AnswerWrite checks the payload against this and strips the rule's prefix, so `write` sees
    // only the accepted value.
    PayloadRule rule;
    std::uint8_t (*write)(Board&, const McuEmulator::FlashWriter&, std::span<const std::uint8_t> value);
};

const std::array<WriteCommand, 3> WRITES = {{
    {0x08, PayloadRule{},
     [](Board& b, const McuEmulator::FlashWriter&, std::span<const std::uint8_t>) {
         b.LoadDefaults();
         return STATUS_OK;
     }},
    {0x09, RowOf(Setting::WakeupTime).rule,
     [](Board& b, const McuEmulator::FlashWriter&, std::span<const std::uint8_t> time) {
         // Indexing without a size check relies on the borrowed WakeupTime rule admitting only
         // payloads with three value bytes.
         b.SetClock({time[0], time[1], time[2]});
         return STATUS_OK;
     }},
    {0x20, PayloadRule{0, 1, {Range(1, 1)}},
     [](Board& b, const McuEmulator::FlashWriter& flash, std::span<const std::uint8_t>) {
         // The payload was already accepted here, so a failed save reports a refusal and not a bad
         // request.
         return flash(b) ? STATUS_OK : STATUS_REFUSED;
     }},
}};

// Gives the first row with the code, or the table's end; a duplicate code further down would never
// be reached.
template <class Table>
auto FindCode(const Table& table, std::uint8_t code) {
    return std::find_if(table.begin(), table.end(), [code](const auto& row) { return row.code == code; });
}

}  // namespace

// The board is held by reference and must outlive the emulator.
McuEmulator::McuEmulator(Board& board, FlashWriter flash) : m_board(board), m_flash(std::move(flash)) {}

bool McuEmulator::Answer(const Message& request, Message& answer) {
    // Checked before `answer` is touched; later failures leave it with the request's header and an
    // empty payload.
    if (request.group != vrx::GROUP_MAIN) return false;
    answer.group = request.group;
    answer.kind = request.kind;
    answer.command = request.command;
    // Drops the previous answer's bytes, which the status byte would otherwise be appended to.
    answer.payload.clear();
    if (request.kind == vrx::KIND_GET) return AnswerRead(request, answer.payload);
    if (request.kind != vrx::KIND_SET) return false;
    std::uint8_t status = STATUS_BAD_REQUEST;
    if (!AnswerWrite(request, status)) return false;
    answer.payload.push_back(status);
    return true;
}

bool McuEmulator::AnswerRead(const Message& request, std::vector<std::uint8_t>& values) {
    if (request.command == GSENSOR) {
        ReadGsensor(request.payload, values);
        return true;
    }
    if (const auto row = FindCode(READS, request.command); row != READS.end()) {
        values.resize(row->length);
        row->read(m_board, values.data());
        return true;
    }
    const SettingRow* setting = FindSettingByCode(request.command);
    // A setting that cannot be read is left unanswered, just like an unknown code, though a write
    // to it still gets a status.
    if (setting == nullptr || !setting->readable) return false;
    const auto stored = m_board.SettingValue(setting->id);
    values.assign(stored.begin(), stored.end());
    return true;
}

bool McuEmulator::AnswerWrite(const Message& request, std::uint8_t& status) {
    const std::span<const std::uint8_t> payload = request.payload;
    if (request.command == GSENSOR) {
        status = WriteGsensor(payload);
        return true;
    }
    if (const auto row = FindCode(WRITES, request.command); row != WRITES.end()) {
        // The rule has to pass before the prefix is cut off, since subspan requires at least that
        // many bytes.
        status = row->rule.AcceptsPayload(payload) ? row->write(m_board, m_flash, payload.subspan(row->rule.prefix))
                                                   : STATUS_BAD_REQUEST;
        return true;
    }
    const SettingRow* setting = FindSettingByCode(request.command);
    if (setting == nullptr) return false;
    // The board is not asked to store a value the rule turned down. Either failure ends as
    // STATUS_BAD_REQUEST.
    const bool stored =
        setting->rule.AcceptsPayload(payload) && m_board.SetSettingValue(setting->id, payload.subspan(setting->rule.prefix));
    status = stored ? STATUS_OK : STATUS_BAD_REQUEST;
    return true;
}

// The answer leads with the register number, then one value per register
// from there to the last register. A request the host would never send gets
// the leading byte alone, which the host takes as a bad answer.
void McuEmulator::ReadGsensor(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& values) {
    // An empty request has no register to echo, so 0 stands in its place.
    values.assign(1, request.empty() ? 0 : request[0]);
    if (request.size() != GSENSOR_READ_REQUEST || request[1] == 0 || request[1] > vrx::GSENSOR_MAX_READ) return;
    values.resize(1 + request[1]);
    // Reads behind the echoed register number, which keeps index 0.
    const std::size_t read = m_board.Gsensor().Read(request[0], std::span(values).subspan(1));
    // Trims the unused tail: if 6 values were asked for and Read returns 4, the answer shrinks
    // from 7 bytes to 5.
    values.resize(1 + read);
}

// The host writes from registers 0 to 57 and may run past the last one; a run
// that touches a register not writable is refused as a whole.
std::uint8_t McuEmulator::WriteGsensor(std::span<const std::uint8_t> request) {
    // Guards the reads of bytes 0 and 1 below.
    if (request.size() < GSENSOR_WRITE_HEADER) return STATUS_BAD_REQUEST;
    const std::size_t count = request[1];
    // The count must match the data exactly: a count of 3 needs a 5-byte payload. Only the first
    // register is checked against the range here; the run itself is left to the accelerometer's
    // Write.
    const bool well_formed = request[0] < Accelerometer::REGISTER_COUNT && count != 0 && count <= std::size_t{vrx::GSENSOR_MAX_WRITE} &&
                             request.size() == GSENSOR_WRITE_HEADER + count;
    if (!well_formed) return STATUS_BAD_REQUEST;
    return m_board.Gsensor().Write(request[0], request.subspan(GSENSOR_WRITE_HEADER)) ? STATUS_OK : STATUS_REFUSED;
}

}  // namespace vrxsim
