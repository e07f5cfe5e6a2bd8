#include "gsensor_page_registers.h"

#include <array>

namespace {

const char* AccessText(vrxctl::GsensorAccess access) {
    return access == vrxctl::GsensorAccess::Read ? "R" : "R/W";
}

// Register 0, the reserved range in one row, then 29 to 57. The map's names
// and meanings are literals, so their views end in a null character.
const auto REGISTER_TABLE = [] {
    std::array<RegisterText, 2 + GSENSOR_BLOCK_COUNT> table{};
    const auto row_of = [](const vrxctl::GsensorRegister& reg) {
        return RegisterText{reg.name.data(), AccessText(reg.access), reg.meaning.data()};
    };
    table[0] = row_of(vrxctl::GSENSOR_REGISTERS[0]);
    table[1] = {vrxctl::GSENSOR_RESERVED_NAME.data(), "", vrxctl::GSENSOR_RESERVED_MEANING.data()};
    for (std::size_t i = 1; i < vrxctl::GSENSOR_REGISTERS.size(); ++i) table[i + 1] = row_of(vrxctl::GSENSOR_REGISTERS[i]);
    return table;
}();
static_assert(vrxctl::GSENSOR_REGISTERS.size() == 1 + GSENSOR_BLOCK_COUNT);

// Entries after the first stand for registers 29 to 57.
constexpr int ENTRY_TO_REGISTER = GSENSOR_FIRST_BLOCK_REGISTER - 1;
constexpr int MAX_HEX_CHARACTERS = 7;

}  // namespace

std::span<const RegisterText> RegisterTableTexts() { return REGISTER_TABLE; }

int RegisterAddress(int entry) {
    if (entry == 0) return 0;
    if (entry >= 1 && entry <= GSENSOR_BLOCK_COUNT) return entry + ENTRY_TO_REGISTER;
    return -1;
}

std::uint8_t ParseHexByte(const QString& text) {
    static const QString DIGITS = QStringLiteral("0123456789ABCDEF");
    const QString taken = text.left(MAX_HEX_CHARACTERS).toUpper();
    unsigned sum = 0;
    for (const QChar character : taken) {
        sum *= 16;
        const auto digit = DIGITS.indexOf(character);
        if (digit >= 0) sum += static_cast<unsigned>(digit);
    }
    return static_cast<std::uint8_t>(sum & 0xFFu);
}
