#include "DialogConfigTab2.h"

#include "VRX4620.h"
#include "resource.h"
#include "value_texts.h"

namespace {

enum IoReadBack { OUTPUTS, INPUTS, LEDS, WAKE_ON_LAN, EXTERNAL_12V, FAN_VALUES, FAN_SPEEDS, FAN_MODE, READ_BACK_COUNT };

// The same texts serve the choice boxes and the value boxes.
constexpr const char* LOW_HIGH[] = {"Low", "High"};
constexpr const char* LED_COLOURS[] = {"OFF", "RED", "GREEN"};
constexpr const char* FAN_MODES[] = {"Smart", "Manual"};

constexpr int HIGH = 1;
constexpr int LED_OFF = 0;
constexpr int SMART = 0;

// The fan mode read-back enables them in manual mode and greys them in smart
// mode, in this order.
constexpr int MANUAL_FAN_CONTROLS[] = {IDC_CPU_FAN_TRACKBAR, IDC_TOP_FAN_TRACKBAR, IDC_FAN_KIT_TRACKBAR,
                                       IDC_CPU_FAN_POSITION, IDC_TOP_FAN_POSITION, IDC_FAN_KIT_POSITION,
                                       IDC_SET_FAN_VALUE};

constexpr ReadBack READ_BACKS[] = {
    {[](int* v) { return GetMDOStatus(&v[0], &v[1], &v[2], &v[3]); },
     {{{.box = IDC_GPO1, .texts = LOW_HIGH},
       {.box = IDC_GPO2, .texts = LOW_HIGH},
       {.box = IDC_GPO3, .texts = LOW_HIGH},
       {.box = IDC_GPO4, .texts = LOW_HIGH}}}},
    {[](int* v) { return GetMDIStatus(&v[0], &v[1], &v[2], &v[3]); },
     {{{.box = IDC_GPI1, .texts = LOW_HIGH},
       {.box = IDC_GPI2, .texts = LOW_HIGH},
       {.box = IDC_GPI3, .texts = LOW_HIGH},
       {.box = IDC_GPI4, .texts = LOW_HIGH}}}},
    {[](int* v) { return GetProgramLEDStatus(&v[0], &v[1], &v[2], &v[3], &v[4]); },
     {{{.box = IDC_LED1, .texts = LED_COLOURS},
       {.box = IDC_LED2, .texts = LED_COLOURS},
       {.box = IDC_LED3, .texts = LED_COLOURS},
       {.box = IDC_LED4, .texts = LED_COLOURS},
       {.box = IDC_LED5, .texts = LED_COLOURS}}}},
    {[](int* v) { return GetWakeOnLanStatus(&v[0]); }, {{{.box = IDC_WAKE_ON_LAN, .texts = DISABLE_ENABLE}}}},
    {[](int* v) { return GetExternal12VStatus(&v[0]); }, {{{.box = IDC_EXTERNAL_12V, .texts = DISABLE_ENABLE}}}},
    // The trackbars follow the reported values; a failure leaves them.
    {[](int* v) { return GetFanValue(&v[0], &v[1], &v[2]); },
     {{{.box = IDC_CPU_FAN_POSITION, .text = DecimalText, .trackbar = IDC_CPU_FAN_TRACKBAR},
       {.box = IDC_TOP_FAN_POSITION, .text = DecimalText, .trackbar = IDC_TOP_FAN_TRACKBAR},
       {.box = IDC_FAN_KIT_POSITION, .text = DecimalText, .trackbar = IDC_FAN_KIT_TRACKBAR}}}},
    {[](int* v) { return GetFanRPM(&v[0], &v[1], &v[2]); },
     {{{.box = IDC_CPU_FAN_RPM, .text = DecimalText},
       {.box = IDC_TOP_FAN_RPM, .text = DecimalText},
       {.box = IDC_FAN_KIT_RPM, .text = DecimalText}}}},
    {[](int* v) { return GetFanMode(&v[0]); }, {{{.box = IDC_FAN_MODE, .texts = FAN_MODES}}}, MANUAL_FAN_CONTROLS},
};
static_assert(std::size(READ_BACKS) == READ_BACK_COUNT);

constexpr int STAGES[] = {OUTPUTS, INPUTS, LEDS, WAKE_ON_LAN, EXTERNAL_12V, FAN_VALUES, FAN_SPEEDS, FAN_MODE};
static_assert(std::size(STAGES) == 8);

constexpr ChoiceList CHOICES[] = {
    {IDC_GPO1_CHOICE, LOW_HIGH, {}, HIGH},         {IDC_GPO2_CHOICE, LOW_HIGH, {}, HIGH},
    {IDC_GPO3_CHOICE, LOW_HIGH, {}, HIGH},         {IDC_GPO4_CHOICE, LOW_HIGH, {}, HIGH},
    {IDC_LED1_CHOICE, LED_COLOURS, {}, LED_OFF},   {IDC_LED2_CHOICE, LED_COLOURS, {}, LED_OFF},
    {IDC_LED3_CHOICE, LED_COLOURS, {}, LED_OFF},   {IDC_LED4_CHOICE, LED_COLOURS, {}, LED_OFF},
    {IDC_LED5_CHOICE, LED_COLOURS, {}, LED_OFF},   {IDC_WAKE_ON_LAN_CHOICE, DISABLE_ENABLE, {}, DISABLE},
    {IDC_EXTERNAL_12V_CHOICE, DISABLE_ENABLE, {}, ENABLE}, {IDC_FAN_MODE_CHOICE, FAN_MODES, {}, SMART},
};

constexpr int FAN_MINIMUM = 0;
constexpr int FAN_MAXIMUM = 100;

constexpr Trackbar TRACKBARS[] = {
    {IDC_CPU_FAN_TRACKBAR, IDC_CPU_FAN_POSITION, FAN_MINIMUM, FAN_MAXIMUM},
    {IDC_TOP_FAN_TRACKBAR, IDC_TOP_FAN_POSITION, FAN_MINIMUM, FAN_MAXIMUM},
    {IDC_FAN_KIT_TRACKBAR, IDC_FAN_KIT_POSITION, FAN_MINIMUM, FAN_MAXIMUM},
};

constexpr SetAction SET_ACTIONS[] = {
    {IDC_SET_GPO,
     {IDC_GPO1_CHOICE, IDC_GPO2_CHOICE, IDC_GPO3_CHOICE, IDC_GPO4_CHOICE},
     [](const int* s) { return SetMDOControl(s[0], s[1], s[2], s[3]); },
     "Set MDO Success.",
     "Set MDO Failed!!!",
     OUTPUTS},
    {IDC_SET_LED,
     {IDC_LED1_CHOICE, IDC_LED2_CHOICE, IDC_LED3_CHOICE, IDC_LED4_CHOICE, IDC_LED5_CHOICE},
     [](const int* s) { return SetProgramLEDControl(s[0], s[1], s[2], s[3], s[4]); },
     "Set Program LED Control Success.",
     "Set Program LED Control Failed!!!",
     LEDS},
    {IDC_SET_WAKE_ON_LAN,
     {IDC_WAKE_ON_LAN_CHOICE},
     [](const int* s) { return SetWakeOnLanControl(s[0]); },
     "Set Wake On Lan Success.",
     "Set Wake On Lan Failed!!!",
     WAKE_ON_LAN},
    {IDC_SET_FAN_VALUE,
     {IDC_CPU_FAN_TRACKBAR, IDC_TOP_FAN_TRACKBAR, IDC_FAN_KIT_TRACKBAR},
     [](const int* s) { return SetFanValue(s[0], s[1], s[2]); },
     "Set Fan Value success.",
     "Set Fan Value failed!!!",
     FAN_VALUES},
    {IDC_SET_FAN_MODE,
     {IDC_FAN_MODE_CHOICE},
     [](const int* s) { return SetFanMode(s[0]); },
     "Set Fan Mode success.",
     "Set Fan Mode failed!!!",
     FAN_MODE},
    // The failure message keeps the spelling the utility has always shown.
    {IDC_SET_EXTERNAL_12V,
     {IDC_EXTERNAL_12V_CHOICE},
     [](const int* s) { return SetExternal12VControl(s[0]); },
     "Set External 12V Control Success.",
     "Set External1 2V Control Failed!!!",
     EXTERNAL_12V},
};

constexpr GetAction GET_ACTIONS[] = {
    {IDC_GET_GPI, INPUTS},
    {IDC_GET_FAN_RPM, FAN_SPEEDS},
};

constexpr PageDefinition PAGE = CheckedPage(IDD_CONFIG_TAB2, {READ_BACKS, STAGES, CHOICES, SET_ACTIONS, GET_ACTIONS, TRACKBARS});

}  // namespace

CDialogConfigTab2::CDialogConfigTab2() : CConfigPage(PAGE) {}
