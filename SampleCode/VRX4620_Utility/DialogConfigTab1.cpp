#include "DialogConfigTab1.h"

#include <QPushButton>

#include <cstring>

#include "VRX4620.h"
#include "resource.h"
#include "value_texts.h"

namespace {

enum SystemReadBack {
    MCU_VERSION,
    IGNITION,
    INPUT_VOLTAGE,
    INPUT_FREQUENCY,
    WATCHDOG,
    WWAN,
    WIFI,
    BLUETOOTH,
    GPS,
    SIM_CARD,
    READ_BACK_COUNT
};

constexpr ReadBack READ_BACKS[] = {
    {[](int* v) { return GetMCUVersion(&v[0]); }, {{{IDC_MCU_VERSION, McuVersionText, FAILED_TEXT}}}},
    {[](int* v) { return GetIgnitionStatus(&v[0]); }, {{{IDC_IGNITION, IgnitionText, FAILED_TEXT}}}},
    {[](int* v) { return GetSupplyVoltage(&v[0]); }, {{{IDC_INPUT_VOLTAGE, VoltageText, FAILED_TEXT}}}},
    {[](int* v) { return GetInputFrequency(&v[0]); }, {{{IDC_FREQUENCY_IN, FrequencyText, FAILED_FREQUENCY_TEXT}}}},
    {[](int* v) { return GetWatchdogConfig(&v[0], &v[1]); },
     {{{IDC_WDT, OnOffText, FAILED_TEXT}, {IDC_WDT_TIMEOUT, SecondsText, FAILED_TEXT}}}},
    {[](int* v) { return GetWWANStatus(&v[0], &v[1], &v[2]); },
     {{{IDC_WWAN1, OnOffText, FAILED_TEXT},
       {IDC_WWAN_WAKEUP1, OnOffText, FAILED_TEXT},
       {IDC_WWAN2, OnOffText, FAILED_TEXT}}}},
    // The second WiFi switch is neither shown nor offered.
    {[](int* v) { return GetWiFiStatus(&v[0], &v[1]); }, {{{IDC_WIFI1, OnOffText, FAILED_TEXT}}}},
    {[](int* v) { return GetBTStatus(&v[0]); }, {{{IDC_BT, OnOffText, FAILED_TEXT}}}},
    {[](int* v) { return GetGPSStatus(&v[0]); }, {{{IDC_GPS, OnOffText, FAILED_TEXT}}}},
    {[](int* v) { return GetSIMCardStatus(&v[0]); }, {{{IDC_SIM_CARD, SimCardText, FAILED_TEXT}}}},
};
static_assert(std::size(READ_BACKS) == READ_BACK_COUNT);

constexpr int STAGES[] = {MCU_VERSION, IGNITION, INPUT_VOLTAGE, INPUT_FREQUENCY, WATCHDOG,
                          WWAN,        WIFI,     BLUETOOTH,     GPS,             SIM_CARD};
static_assert(std::size(STAGES) == 10);

// The watchdog time-out is offered in seconds from 3 to 255; index i is i + 3.
constexpr int SHORTEST_WDT_TIMEOUT = 3;
constexpr int LONGEST_WDT_TIMEOUT = 255;

constexpr ChoiceList CHOICES[] = {
    {IDC_WWAN1_CHOICE, DISABLE_ENABLE, {}, ENABLE},
    {IDC_WWAN_WAKEUP1_CHOICE, DISABLE_ENABLE, {}, DISABLE},
    {IDC_WWAN2_CHOICE, DISABLE_ENABLE, {}, ENABLE},
    {IDC_WIFI1_CHOICE, DISABLE_ENABLE, {}, ENABLE},
    {IDC_BT_CHOICE, DISABLE_ENABLE, {}, ENABLE},
    {IDC_WDT_CHOICE, DISABLE_ENABLE, {}, DISABLE},
    {IDC_WDT_TIMEOUT_CHOICE, {}, {SHORTEST_WDT_TIMEOUT, LONGEST_WDT_TIMEOUT, "%0d"}, 0},
    {IDC_GPS_CHOICE, DISABLE_ENABLE, {}, ENABLE},
    {IDC_SIM_CARD_CHOICE, SIM_CARDS, {}, 0},
};

// The page never offers the second WiFi switch; it always asks for it on.
constexpr int SECOND_WIFI_ON = 1;

constexpr SetAction SET_ACTIONS[] = {
    {IDC_SET_WWAN,
     {IDC_WWAN1_CHOICE, IDC_WWAN_WAKEUP1_CHOICE, IDC_WWAN2_CHOICE},
     [](const int* s) { return SetWWANControl(s[0], s[1], s[2]); },
     "Set WWAN Control Success.",
     "Set WWAN Control Failed!!!",
     WWAN},
    {IDC_SET_WIFI,
     {IDC_WIFI1_CHOICE},
     [](const int* s) { return SetWiFiControl(s[0], SECOND_WIFI_ON); },
     "Set WiFi Control Success.",
     "Set WiFi Control Failed!!!",
     WIFI},
    {IDC_SET_BT,
     {IDC_BT_CHOICE},
     [](const int* s) { return SetBTControl(s[0]); },
     "Set BT Control Success.",
     "Set BT Control Failed!!!",
     BLUETOOTH},
    {IDC_SET_GPS,
     {IDC_GPS_CHOICE},
     [](const int* s) { return SetGPSControl(s[0]); },
     "Set GPS Control Success.",
     "Set GPS Control Failed!!!",
     GPS},
    {IDC_SET_WDT,
     {IDC_WDT_CHOICE},
     [](const int* s) { return SetWatchdogControl(s[0]); },
     "Set Watchdog Control Success.",
     "Set Watchdog Control Failed!!!",
     WATCHDOG},
    {IDC_SET_WDT_TIMEOUT,
     {IDC_WDT_TIMEOUT_CHOICE},
     [](const int* s) { return SetWatchdogTimer(s[0] + SHORTEST_WDT_TIMEOUT); },
     "Set Watchdog Timer Success.",
     "Set Watchdog Timer Failed!!!",
     WATCHDOG},
    {IDC_SELECT_SIM_CARD,
     {IDC_SIM_CARD_CHOICE},
     [](const int* s) { return SetSIMCardSelect(s[0]); },
     "Set SIM Card Select Success.",
     "Set SIM Card Select Failed!!!",
     SIM_CARD},
};

constexpr PageDefinition PAGE = CheckedPage(IDD_CONFIG_TAB1, {READ_BACKS, STAGES, CHOICES, SET_ACTIONS});

// What "Update" empties and reads again, in this order.
constexpr int LIVE_READ_BACKS[] = {MCU_VERSION, IGNITION, INPUT_VOLTAGE, INPUT_FREQUENCY};
constexpr int LIVE_BOXES[] = {IDC_MCU_VERSION, IDC_IGNITION, IDC_INPUT_VOLTAGE, IDC_FREQUENCY_IN};
static_assert(RequireControls(FindDialogTemplate(IDD_CONFIG_TAB1), LIVE_BOXES, control_roles::VALUE_BOX));

constexpr unsigned BIOS_BUFFER_SIZE = 32;

}  // namespace

CDialogConfigTab1::CDialogConfigTab1() : CConfigPage(PAGE) {}

void CDialogConfigTab1::OnInitDialog() {
    ShowBiosVersion();
    connect(Control<QPushButton>(IDC_UPDATE), &QPushButton::clicked, this, [this] { OnUpdate(); });
}

// The BIOS version does not come over the serial link: read once, here.
void CDialogConfigTab1::ShowBiosVersion() {
    char version[BIOS_BUFFER_SIZE] = {};
    const bool ok = Get_BIOS_Version(version, BIOS_BUFFER_SIZE);
    SetBoxText(IDC_BIOS_VERSION, ok ? QString::fromLocal8Bit(version, static_cast<qsizetype>(strnlen(version, sizeof version)))
                                    : QStringLiteral("unknown"));
}

void CDialogConfigTab1::OnUpdate() {
    WriteStatusLine(QString());
    for (int box : LIVE_BOXES) SetBoxText(box, QString());
    repaint();
    for (int read_back : LIVE_READ_BACKS) RunReadBack(read_back);
}
