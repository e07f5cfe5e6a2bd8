#include "DialogConfigTab3.h"

#include <array>

#include "VRX4620.h"
#include "board_names.h"
#include "page_clock.h"
#include "resource.h"
#include "value_texts.h"

namespace {

enum PowerReadBack { THRESHOLD, POWER_TYPE, DELAY, ALARM, RTC, READ_BACK_COUNT };

// Startup and shutdown voltage for a 12 V supply, then for a 24 V supply,
// under the two column headings: "11.5V  10.5V    23.0V   21.0V".
using ThresholdRow = std::array<char, 30>;
constexpr ThresholdRow ThresholdRowText(const vrxctl::ThresholdSet& set) {
    ThresholdRow row{};
    std::size_t at = 0;
    const auto volts = [&](int tenths, std::size_t blanks) {
        row[at++] = static_cast<char>('0' + tenths / 100);
        row[at++] = static_cast<char>('0' + tenths / 10 % 10);
        row[at++] = '.';
        row[at++] = static_cast<char>('0' + tenths % 10);
        row[at++] = 'V';
        for (std::size_t i = 0; i < blanks; ++i) row[at++] = ' ';
    };
    volts(set.startup_12v, 2);
    volts(set.shutdown_12v, 4);
    volts(set.startup_24v, 3);
    volts(set.shutdown_24v, 0);
    return row;  // the rest is the terminating null
}
constexpr auto THRESHOLD_ROW_TEXTS = [] {
    std::array<ThresholdRow, vrxctl::LOW_BATTERY_THRESHOLDS.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = ThresholdRowText(vrxctl::LOW_BATTERY_THRESHOLDS[i]);
    return rows;
}();
constexpr const char* THRESHOLD_ROWS[] = {THRESHOLD_ROW_TEXTS[0].data(), THRESHOLD_ROW_TEXTS[1].data(),
                                          THRESHOLD_ROW_TEXTS[2].data(), THRESHOLD_ROW_TEXTS[3].data()};
static_assert(std::size(THRESHOLD_ROWS) == vrxctl::LOW_BATTERY_THRESHOLDS.size());
// The board's names of the power types, which are literals and so end in a null.
constexpr const char* POWER_TYPES[] = {vrxctl::POWER_TYPE_NAMES[0].data(), vrxctl::POWER_TYPE_NAMES[1].data(),
                                       vrxctl::POWER_TYPE_NAMES[2].data(), vrxctl::POWER_TYPE_NAMES[3].data()};
static_assert(std::size(POWER_TYPES) == vrxctl::POWER_TYPE_NAMES.size());
// The timers read differently in their choice boxes and their value boxes,
// and both otherwise than the board's names; one entry for each of its options.
constexpr const char* POWER_OFF_TIMER_CHOICES[] = {"20 Sec", "1 Min",  "5 Mins",  "10 Mins",
                                                   "30 Mins", "1 Hour", "6 Hours", "18 Hours"};
constexpr const char* POWER_OFF_TIMER_TEXTS[] = {"20 sec",  "1 Min",  "5 Mins",  "10 Mins",
                                                 "30 Mins", "1 Hour", "6 Hours", "18 Hours"};
constexpr const char* POWER_ON_TIMER_CHOICES[] = {"10 Sec",  "30 Sec",  "1Min",    "5 Mins",
                                                  "10 Mins", "15 Mins", "30 Mins", "1 Hour"};
constexpr const char* POWER_ON_TIMER_TEXTS[] = {"10 sec",  "30 sec",  "1 Min",   "5 Mins",
                                                "10 Mins", "15 Mins", "30 Mins", "1 Hour"};

static_assert(std::size(POWER_OFF_TIMER_CHOICES) == vrxctl::POWER_OFF_TIMERS.size() &&
              std::size(POWER_OFF_TIMER_TEXTS) == vrxctl::POWER_OFF_TIMERS.size());
static_assert(std::size(POWER_ON_TIMER_CHOICES) == vrxctl::POWER_ON_TIMERS.size() &&
              std::size(POWER_ON_TIMER_TEXTS) == vrxctl::POWER_ON_TIMERS.size());

constexpr ReadBack READ_BACKS[] = {
    {[](int* v) { return GetStartupShutdownOption(&v[0]); }, {{{.box = IDC_THRESHOLD, .texts = THRESHOLD_ROWS}}}},
    {[](int* v) { return GetPowerType(&v[0]); }, {{{.box = IDC_POWER_TYPE, .texts = POWER_TYPES}}}},
    {[](int* v) { return GetDelayTimeOption(&v[0], &v[1], &v[2], &v[3]); },
     {{{.box = IDC_POWER_OFF_TIMER, .texts = POWER_OFF_TIMER_TEXTS},
       {.box = IDC_POWER_ON_TIMER, .texts = POWER_ON_TIMER_TEXTS},
       {.box = IDC_DELAY_OFF, .texts = DISABLE_ENABLE},
       {.box = IDC_DELAY_ON, .texts = DISABLE_ENABLE}}}},
    {[](int* v) { return GetAlarmTimer(&v[0], &v[1], &v[2]); },
     {{{.box = IDC_ALARM_HOUR, .text = DecimalText},
       {.box = IDC_ALARM_MINUTE, .text = DecimalText},
       {.box = IDC_ALARM_SECOND, .text = DecimalText}}}},
    {[](int* v) { return GetRTCStatus(&v[0]); }, {{{.box = IDC_RTC_FUNCTION, .texts = DISABLE_ENABLE}}}},
};
static_assert(std::size(READ_BACKS) == READ_BACK_COUNT);

constexpr int STAGES[] = {THRESHOLD, POWER_TYPE, DELAY, ALARM, RTC};
static_assert(std::size(STAGES) == 5);

constexpr NumberRange HOURS{0, 23, "%0d"};
constexpr NumberRange MINUTES{0, 59, "%0d"};

// Every choice box starts at its first entry.
constexpr ChoiceList CHOICES[] = {
    {IDC_THRESHOLD_CHOICE, THRESHOLD_ROWS, {}, 0},
    {IDC_DELAY_OFF_CHOICE, DISABLE_ENABLE, {}, 0},
    {IDC_POWER_OFF_TIMER_CHOICE, POWER_OFF_TIMER_CHOICES, {}, 0},
    {IDC_DELAY_ON_CHOICE, DISABLE_ENABLE, {}, 0},
    {IDC_POWER_ON_TIMER_CHOICE, POWER_ON_TIMER_CHOICES, {}, 0},
    {IDC_ALARM_HOUR_CHOICE, {}, HOURS, 0},
    {IDC_ALARM_MINUTE_CHOICE, {}, MINUTES, 0},
    {IDC_ALARM_SECOND_CHOICE, {}, MINUTES, 0},
    {IDC_RTC_FUNCTION_CHOICE, DISABLE_ENABLE, {}, 0},
};

// The MCU's clock is set to the computer's time of day before the wake-up
// time, so that the two are counted on the same clock.
int SetClockToLocalTime() {
    const QTime now = LocalNow().time();
    return SetRTCTimer(now.hour(), now.minute(), now.second());
}

constexpr SetAction SET_ACTIONS[] = {
    {IDC_SET_THRESHOLD,
     {IDC_THRESHOLD_CHOICE},
     [](const int* s) { return SetStartupShutdownOption(s[0]); },
     "Set Startup Shutdown Option Success.",
     "Set Startup Shutdown Option Failed!!!",
     THRESHOLD},
    // The Set export takes its options in another order than the Get export.
    {IDC_SET_DELAY,
     {IDC_POWER_OFF_TIMER_CHOICE, IDC_DELAY_OFF_CHOICE, IDC_POWER_ON_TIMER_CHOICE, IDC_DELAY_ON_CHOICE},
     [](const int* s) { return SetDelayTimeOption(s[0], s[1], s[2], s[3]); },
     "Set Delay Time Option Success.",
     "Set Delay Time Option Failed!!!",
     DELAY},
    {IDC_SET_RTC_FUNCTION,
     {IDC_RTC_FUNCTION_CHOICE},
     [](const int* s) { return SetRTCControl(s[0]); },
     "Set RTC Control Success.",
     "Set RTC Control Failed!!!",
     RTC},
    {IDC_SET_WAKEUP_TIME,
     {IDC_ALARM_HOUR_CHOICE, IDC_ALARM_MINUTE_CHOICE, IDC_ALARM_SECOND_CHOICE},
     [](const int* s) { return SetAlarmTimer(s[0], s[1], s[2]); },
     "Set Alarm Timer Success.",
     "Set Alarm Timer Failed!!!",
     ALARM,
     {SetClockToLocalTime, "Set RTC Timer Failed!!!"}},
};

constexpr GetAction GET_ACTIONS[] = {
    {IDC_GET_POWER_TYPE, POWER_TYPE},
};

constexpr PageDefinition PAGE = CheckedPage(IDD_CONFIG_TAB3, {READ_BACKS, STAGES, CHOICES, SET_ACTIONS, GET_ACTIONS});

}  // namespace

CDialogConfigTab3::CDialogConfigTab3() : CConfigPage(PAGE) {}
