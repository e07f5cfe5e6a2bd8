#include "resource_module.h"

#include <array>

#include "resource.h"

namespace {

using enum ControlKind;

constexpr ControlTemplate ABOUT_BOX[] = {
    {Icon, IDC_STATIC, "", 14, 14, 20, 20},
    {Label, IDC_STATIC, "VRX4620_Utility, Version 1.1", 42, 14, 114, 8},
    {Label, IDC_STATIC, "Board utility for the VRX4620", 42, 26, 114, 8},
    {DefPushButton, IDOK, "OK", 113, 41, 50, 14},
};

constexpr ControlTemplate MAIN_WINDOW[] = {
    {TabControl, IDC_TAB_CONTROL, "", 7, 7, 466, 310},
    {Edit, IDC_STATUS_LINE, "", 7, 320, 331, 20},
    {PushButton, IDC_LOAD_DEFAULT, "Load Default", 344, 320, 62, 20},
    {PushButton, IDC_SAVE, "Save", 411, 320, 62, 20},
};

// Row by row, so that the tab order runs through each group's value boxes,
// choice boxes and buttons in reading order.
constexpr ControlTemplate SYSTEM_PAGE[] = {
    {GroupBox, IDC_STATIC, "System Information", 7, 7, 452, 56},
    {Label, IDC_STATIC, "BIOS Version :", 23, 23, 47, 8},
    {Edit, IDC_BIOS_VERSION, "", 74, 20, 48, 14},
    {Label, IDC_STATIC, "MCU Version :", 141, 23, 46, 8},
    {Edit, IDC_MCU_VERSION, "", 191, 20, 48, 14},
    {Label, IDC_STATIC, "Ignition :", 262, 23, 30, 8},
    {Edit, IDC_IGNITION, "", 296, 20, 48, 14},
    {PushButton, IDC_UPDATE, "Update", 379, 24, 50, 26},
    {Label, IDC_STATIC, "Input Voltage :", 21, 44, 49, 8},
    {Edit, IDC_INPUT_VOLTAGE, "", 74, 41, 48, 14},
    {Label, IDC_STATIC, "Frequency-In :", 138, 44, 49, 8},
    {Edit, IDC_FREQUENCY_IN, "", 191, 41, 48, 14},

    {GroupBox, IDC_STATIC, "WWAN", 7, 67, 242, 70},
    {Label, IDC_STATIC, "WWAN 1 :", 45, 80, 34, 8},
    {Edit, IDC_WWAN1, "", 83, 77, 40, 14},
    {ComboBox, IDC_WWAN1_CHOICE, "", 128, 77, 48, 150},
    {Label, IDC_STATIC, "WWAN Wakeup 1 :", 17, 99, 62, 8},
    {Edit, IDC_WWAN_WAKEUP1, "", 83, 97, 40, 14},
    {ComboBox, IDC_WWAN_WAKEUP1_CHOICE, "", 128, 97, 48, 150},
    {Label, IDC_STATIC, "WWAN 2 :", 45, 119, 34, 8},
    {Edit, IDC_WWAN2, "", 83, 116, 40, 14},
    {ComboBox, IDC_WWAN2_CHOICE, "", 128, 116, 48, 150},
    {PushButton, IDC_SET_WWAN, "Set", 183, 85, 50, 34},

    {GroupBox, IDC_STATIC, "WiFi", 254, 67, 205, 52},
    {Label, IDC_STATIC, "WiFi 1 :", 268, 92, 25, 8},
    {Edit, IDC_WIFI1, "", 297, 89, 40, 14},
    {ComboBox, IDC_WIFI1_CHOICE, "", 342, 89, 48, 50},
    {PushButton, IDC_SET_WIFI, "Set", 398, 79, 50, 30},

    {GroupBox, IDC_STATIC, "Bluetooth", 254, 123, 205, 32},
    {Label, IDC_STATIC, "BT :", 279, 138, 14, 8},
    {Edit, IDC_BT, "", 297, 135, 40, 14},
    {ComboBox, IDC_BT_CHOICE, "", 342, 135, 48, 50},
    {PushButton, IDC_SET_BT, "Set", 398, 135, 50, 14},

    {GroupBox, IDC_STATIC, "WDT", 7, 141, 242, 52},
    {Label, IDC_STATIC, "WDT :", 36, 155, 21, 8},
    {Edit, IDC_WDT, "", 62, 152, 40, 14},
    {ComboBox, IDC_WDT_CHOICE, "", 106, 152, 48, 150},
    {PushButton, IDC_SET_WDT, "Set WDT", 160, 152, 75, 14},
    {Label, IDC_STATIC, "Time out :", 24, 174, 33, 8},
    {Edit, IDC_WDT_TIMEOUT, "", 62, 171, 40, 14},
    {ComboBox, IDC_WDT_TIMEOUT_CHOICE, "", 106, 171, 48, 150},
    {PushButton, IDC_SET_WDT_TIMEOUT, "Set WDT timeout", 160, 171, 75, 14},

    {GroupBox, IDC_STATIC, "GPS", 254, 160, 205, 32},
    {Label, IDC_STATIC, "GPS :", 275, 174, 18, 8},
    {Edit, IDC_GPS, "", 297, 171, 40, 14},
    {ComboBox, IDC_GPS_CHOICE, "", 342, 171, 48, 100},
    {PushButton, IDC_SET_GPS, "Set", 398, 171, 50, 14},

    {GroupBox, IDC_STATIC, "SIM Card", 81, 197, 303, 31},
    {Label, IDC_STATIC, "SIM Card :", 92, 211, 35, 8},
    {Edit, IDC_SIM_CARD, "", 131, 208, 70, 14},
    {ComboBox, IDC_SIM_CARD_CHOICE, "", 206, 208, 80, 100},
    {PushButton, IDC_SELECT_SIM_CARD, "Select SIM Card", 291, 208, 83, 14},
};

constexpr ControlTemplate EVENT_PAGE[] = {
    {ListBox, IDC_EVENT_LIST, "", 7, 7, 452, 221},
};

constexpr DialogTemplate DIALOGS[] = {
    {IDD_ABOUTBOX, 170, 62, "About VRX4620_Utility", ABOUT_BOX},
    {IDD_VRX4620_UTILITY_DIALOG, 480, 347, "VRX4620_Utility", MAIN_WINDOW},
    {IDD_CONFIG_TAB1, 466, 235, "", SYSTEM_PAGE},
    {IDD_CONFIG_TAB2, 466, 284, "", {}},
    {IDD_CONFIG_TAB3, 466, 235, "", {}},
    {IDD_CONFIG_TAB4, 466, 235, "", {}},
    {IDD_CONFIG_TAB5, 466, 235, "", EVENT_PAGE},
};

struct StringResource {
    int id;
    const char* text;
};

constexpr StringResource STRINGS[] = {
    {IDS_ABOUTBOX, "&About VRX4620_Utility..."},
};

// Every control id is unique within its template, so that it names one control.
constexpr bool IdsUnique(std::span<const ControlTemplate> controls) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].id == IDC_STATIC) continue;
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].id == controls[j].id) return false;
    }
    return true;
}

constexpr bool AllIdsUnique() {
    for (const auto& dialog : DIALOGS)
        if (!IdsUnique(dialog.controls)) return false;
    return true;
}
static_assert(AllIdsUnique(), "a control id is used twice in one template");

constexpr bool HasTemplate(int id) {
    for (const auto& dialog : DIALOGS)
        if (dialog.id == id) return true;
    return false;
}
static_assert(HasTemplate(IDD_ABOUTBOX) && HasTemplate(IDD_VRX4620_UTILITY_DIALOG) && HasTemplate(IDD_CONFIG_TAB1) &&
                  HasTemplate(IDD_CONFIG_TAB2) && HasTemplate(IDD_CONFIG_TAB3) && HasTemplate(IDD_CONFIG_TAB4) &&
                  HasTemplate(IDD_CONFIG_TAB5),
              "every dialog has its template");

}  // namespace

const DialogTemplate& FindDialogTemplate(int id) {
    for (const auto& dialog : DIALOGS)
        if (dialog.id == id) return dialog;
    // Only the IDD_ constants are ever asked for, and each has a template.
    return DIALOGS[0];
}

const char* LoadResourceString(int id) {
    for (const auto& entry : STRINGS)
        if (entry.id == id) return entry.text;
    return "";
}
