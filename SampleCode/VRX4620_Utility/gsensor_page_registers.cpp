#include "gsensor_page_registers.h"

namespace {

constexpr RegisterText REGISTER_TABLE[] = {
    {"DEVID", "R", "Device ID"},
    {"Reserved", "", "Reserved; do not access"},
    {"THRESH_TAP", "R/W", "Tap threshold"},
    {"OFSX", "R/W", "X-axis offset"},
    {"OFSY", "R/W", "Y-axis offset"},
    {"OFSZ", "R/W", "Z-axis offset"},
    {"DUR", "R/W", "Tap duration"},
    {"Latent", "R/W", "Tap latency"},
    {"Window", "R/W", "Tap window"},
    {"THRESH_ACT", "R/W", "Activity threshold"},
    {"THRESH_INACT", "R/W", "Inactivity threshold"},
    {"TIME_INACT", "R/W", "Inactivity time"},
    {"ACT_INACT_CTL", "R/W", "Axis enable control for activity and inactivity detection"},
    {"THRESH_FF", "R/W", "Free-fall threshold"},
    {"TIME_FF", "R/W", "Free-fall time"},
    {"TAP_AXES", "R/W", "Axis control for single tap/double tap"},
    {"ACT_TAP_STATUS", "R", "Source of single tap/double tap"},
    {"BW_RATE", "R/W", "Data rate and power mode control"},
    {"POWER_CTL", "R/W", "Power-saving features control"},
    {"INT_ENABLE", "R/W", "Interrupt enable control"},
    {"INT_MAP", "R/W", "Interrupt mapping control"},
    {"INT_SOURCE", "R", "Source of interrupts"},
    {"DATA_FORMAT", "R/W", "Data format control"},
    {"DATAX0", "R", "X-Axis Data 0"},
    {"DATAX1", "R", "X-Axis Data 1"},
    {"DATAY0", "R", "Y-Axis Data 0"},
    {"DATAY1", "R", "Y-Axis Data 1"},
    {"DATAZ0", "R", "Z-Axis Data 0"},
    {"DATAZ1", "R", "Z-Axis Data 1"},
    {"FIFO_CTL", "R/W", "FIFO control"},
    {"FIFO_STATUS", "R", "FIFO status"},
};
static_assert(std::size(REGISTER_TABLE) == 2 + GSENSOR_BLOCK_COUNT);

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

int AxisValue(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}
