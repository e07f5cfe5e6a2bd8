#include "value_texts.h"

#include <cstdarg>
#include <cstdio>

#include "board_names.h"

namespace {

constexpr const char* IGNITION[] = {"OFF", "ON"};

}  // namespace

QString TableText(std::span<const char* const> texts, int value) {
    if (value < 0 || static_cast<std::size_t>(value) >= texts.size()) return QStringLiteral("Undefined");
    return QString::fromUtf8(texts[static_cast<std::size_t>(value)]);
}

QString FormatText(const char* format, ...) {
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return QString::fromUtf8(text);
}

QString OnOffText(int state) { return TableText(DISABLE_ENABLE, state); }
QString IgnitionText(int state) { return TableText(IGNITION, state); }
QString SimCardText(int slot) { return TableText(SIM_CARDS, slot); }
QString McuVersionText(int version) { return QString::fromStdString(vrxctl::McuFirmwareText(version)); }
QString VoltageText(int millivolts) { return QString::fromStdString(vrxctl::MillivoltText(millivolts)); }
QString FrequencyText(int hertz) { return FormatText("%d Hz", hertz); }
QString SecondsText(int seconds) { return FormatText("%d Sec", seconds); }
QString DecimalText(int number) { return FormatText("%d", number); }
