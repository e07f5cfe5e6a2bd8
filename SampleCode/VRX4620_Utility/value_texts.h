// The texts that value boxes show for the numbers the device reports.
#pragma once

#include <QString>

#include <span>

// Tables that choice boxes and value boxes share.
inline constexpr const char* DISABLE_ENABLE[] = {"Disable", "Enable"};
inline constexpr int DISABLE = 0;
inline constexpr int ENABLE = 1;
inline constexpr const char* SIM_CARDS[] = {"External SIM CARD", "Internal SIM CARD"};

// The text at `value` in `texts`; "Undefined" for a value outside the table,
// negative ones included.
QString TableText(std::span<const char* const> texts, int value);

// printf-style formatting, exactly as the C runtime formats numbers.
QString FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

QString OnOffText(int state);      // 0 "Disable", 1 "Enable"
QString IgnitionText(int state);   // 0 "OFF", 1 "ON"
QString SimCardText(int slot);     // 0 external, 1 internal
QString McuVersionText(int version);
QString VoltageText(int millivolts);
QString FrequencyText(int hertz);
QString SecondsText(int seconds);
QString DecimalText(int number);  // "%d"

inline constexpr const char* FAILED_TEXT = "?";
inline constexpr const char* FAILED_FREQUENCY_TEXT = "? Hz";
