// The utility's windows as constexpr data: each dialog template's size,
// caption and controls (kind, id, text and rectangle in dialog units), in
// template order, which is also the tab order. Windows are built from them
// (dialog_builder.h), and the pages' tables are checked against them when the
// utility is compiled (config_page.h).
#pragma once

#include <cstddef>
#include <span>

#include "resource.h"
#include "resource_module.h"

namespace dialog_templates {

using enum ControlKind;

// Each entry gives kind, id, text, then x, y, width and height in dialog units. OK is the one
// DefPushButton in these templates: CreateControl() makes it the window's default button, while
// every PushButton has autoDefault turned off.
inline constexpr ControlTemplate ABOUT_BOX[] = {
    {Icon, IDC_STATIC, "", 14, 14, 20, 20},
    {Label, IDC_STATIC, "VRX4620_Utility, Version 1.1", 42, 14, 114, 8},
    {Label, IDC_STATIC, "Board utility for the VRX4620", 42, 26, 114, 8},
    {DefPushButton, IDOK, "OK", 113, 41, 50, 14},
};

// The rectangles leave a margin of 7 units inside the 480 by 347 window: the tab control and Save
// both end at x = 473 (7 + 466 and 411 + 62), and the bottom row ends at y = 340. That row starts
// at 320, 3 units below the tab control's end at 317. BuildDialog() places controls by these
// numbers alone, so a new window size in DIALOGS means changing them too.
inline constexpr ControlTemplate MAIN_WINDOW[] = {
    {TabControl, IDC_TAB_CONTROL, "", 7, 7, 466, 310},
    {Edit, IDC_STATUS_LINE, "", 7, 320, 331, 20},
    {PushButton, IDC_LOAD_DEFAULT, "Load Default", 344, 320, 62, 20},
    {PushButton, IDC_SAVE, "Save", 411, 320, 62, 20},
};

// Row by row, so that the tab order runs through each group's value boxes,
// choice boxes and buttons in reading order.
inline constexpr ControlTemplate SYSTEM_PAGE[] = {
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

// In the order of the template, which is also the tab order of the page.
inline constexpr ControlTemplate IO_PAGE[] = {
    {GroupBox, IDC_STATIC, "GPO", 7, 7, 222, 86},
    {Label, IDC_STATIC, "GPO1 :", 25, 19, 24, 8},
    {Label, IDC_STATIC, "GPO2 :", 25, 38, 24, 8},
    {Label, IDC_STATIC, "GPO3 :", 25, 57, 24, 8},
    {Label, IDC_STATIC, "GPO4 :", 25, 76, 24, 8},
    {Edit, IDC_GPO1, "", 55, 16, 40, 14},
    {Edit, IDC_GPO2, "", 55, 35, 40, 14},
    {Edit, IDC_GPO3, "", 55, 54, 40, 14},
    {Edit, IDC_GPO4, "", 55, 73, 40, 14},
    {ComboBox, IDC_GPO1_CHOICE, "", 103, 16, 48, 50},
    {ComboBox, IDC_GPO2_CHOICE, "", 103, 35, 48, 50},
    {ComboBox, IDC_GPO3_CHOICE, "", 103, 54, 48, 50},
    {ComboBox, IDC_GPO4_CHOICE, "", 103, 73, 48, 50},
    {PushButton, IDC_SET_GPO, "Set", 161, 33, 50, 36},
    {GroupBox, IDC_STATIC, "GPI", 234, 7, 225, 86},
    {Label, IDC_STATIC, "GPI1 :", 294, 19, 21, 8},
    {Label, IDC_STATIC, "GPI2 :", 294, 38, 21, 8},
    {Label, IDC_STATIC, "GPI3 :", 294, 57, 21, 8},
    {Label, IDC_STATIC, "GPI4 :", 294, 76, 21, 8},
    {Edit, IDC_GPI1, "", 320, 16, 40, 14},
    {Edit, IDC_GPI2, "", 320, 35, 40, 14},
    {Edit, IDC_GPI3, "", 320, 54, 40, 14},
    {Edit, IDC_GPI4, "", 320, 73, 40, 14},
    {PushButton, IDC_GET_GPI, "Get", 367, 33, 50, 36},
    {GroupBox, IDC_STATIC, "Programmable LED", 234, 97, 225, 131},
    {Label, IDC_STATIC, "Programmable LED1 :", 239, 123, 69, 8},
    {Label, IDC_STATIC, "Programmable LED2 :", 239, 143, 69, 8},
    {Label, IDC_STATIC, "Programmable LED3 :", 239, 163, 69, 8},
    {Label, IDC_STATIC, "Programmable LED4 :", 239, 183, 69, 8},
    {Label, IDC_STATIC, "Programmable LED5 :", 239, 202, 69, 8},
    {Edit, IDC_LED1, "", 312, 120, 36, 14},
    {Edit, IDC_LED2, "", 312, 140, 36, 14},
    {Edit, IDC_LED3, "", 312, 160, 36, 14},
    {Edit, IDC_LED4, "", 312, 180, 36, 14},
    {ComboBox, IDC_LED1_CHOICE, "", 352, 120, 48, 50},
    {ComboBox, IDC_LED2_CHOICE, "", 352, 140, 48, 50},
    {ComboBox, IDC_LED3_CHOICE, "", 352, 160, 48, 50},
    {ComboBox, IDC_LED4_CHOICE, "", 352, 180, 48, 50},
    {PushButton, IDC_SET_LED, "Set", 405, 153, 50, 26},
    {Edit, IDC_LED5, "", 311, 199, 36, 14},
    {ComboBox, IDC_LED5_CHOICE, "", 352, 199, 48, 50},
    {GroupBox, IDC_STATIC, "Wake On LAN", 7, 97, 222, 35},
    {Label, IDC_STATIC, "Wake On LAN :", 18, 111, 50, 8},
    {Edit, IDC_WAKE_ON_LAN, "", 71, 110, 40, 14},
    {ComboBox, IDC_WAKE_ON_LAN_CHOICE, "", 116, 110, 48, 50},
    {PushButton, IDC_SET_WAKE_ON_LAN, "Set", 169, 109, 50, 14},
    {GroupBox, IDC_STATIC, "Fan", 7, 134, 222, 143},
    {Label, IDC_STATIC, "CPU Fan :", 12, 171, 33, 8},
    {Label, IDC_STATIC, "Top Fan :", 13, 191, 32, 8},
    {Label, IDC_STATIC, "Fan Kit :", 17, 213, 28, 8},
    {Edit, IDC_CPU_FAN_POSITION, "", 162, 167, 20, 14},
    {Edit, IDC_TOP_FAN_POSITION, "", 162, 189, 20, 14},
    {Trackbar, IDC_CPU_FAN_TRACKBAR, "", 43, 168, 115, 15},
    {Trackbar, IDC_TOP_FAN_TRACKBAR, "", 43, 188, 115, 15},
    {PushButton, IDC_SET_FAN_VALUE, "Set", 187, 177, 36, 36},
    {Label, IDC_STATIC, "CPU Fan RPM :", 14, 238, 49, 8},
    {Edit, IDC_CPU_FAN_RPM, "", 68, 235, 40, 14},
    {Label, IDC_STATIC, "Top Fan RPM :", 119, 238, 48, 8},
    {Edit, IDC_TOP_FAN_RPM, "", 172, 235, 40, 14},
    {Label, IDC_STATIC, "Fan Kit RPM :", 19, 259, 44, 8},
    {PushButton, IDC_GET_FAN_RPM, "Get", 121, 255, 36, 18},
    {Label, IDC_STATIC, "Fan Mode :", 31, 148, 37, 8},
    {Edit, IDC_FAN_MODE, "", 71, 145, 40, 14},
    {ComboBox, IDC_FAN_MODE_CHOICE, "", 116, 146, 48, 50},
    {PushButton, IDC_SET_FAN_MODE, "Set", 169, 145, 50, 14},
    {GroupBox, IDC_STATIC, "External 12V", 234, 232, 225, 38},
    {Label, IDC_STATIC, "External 12V :", 262, 249, 46, 8},
    {Edit, IDC_EXTERNAL_12V, "", 311, 246, 36, 14},
    {ComboBox, IDC_EXTERNAL_12V_CHOICE, "", 352, 246, 48, 50},
    {PushButton, IDC_SET_EXTERNAL_12V, "Set", 405, 246, 50, 14},
    {Trackbar, IDC_FAN_KIT_TRACKBAR, "", 43, 210, 115, 15},
    {Edit, IDC_FAN_KIT_POSITION, "", 162, 210, 20, 14},
    {Edit, IDC_FAN_KIT_RPM, "", 68, 255, 40, 14},
};

// In tab order.
inline constexpr ControlTemplate POWER_PAGE[] = {
    {GroupBox, IDC_STATIC, "Low Battery Voltage Protection", 7, 7, 452, 53},
    {Label, IDC_STATIC, "      12V       /     24V", 123, 19, 64, 8},
    {Label, IDC_STATIC, "Startup/Shutdown Startup/Shutdown", 102, 28, 120, 8},
    {Label, IDC_STATIC, "      12V       /     24V", 249, 19, 64, 8},
    {Label, IDC_STATIC, "Startup/Shutdown Startup/Shutdown", 228, 28, 120, 8},
    {Label, IDC_STATIC, "Voltage Level :", 49, 42, 48, 8},
    {CentredEdit, IDC_THRESHOLD, "", 101, 40, 120, 14},
    {ComboBox, IDC_THRESHOLD_CHOICE, "", 227, 40, 120, 150},
    {PushButton, IDC_SET_THRESHOLD, "Set", 358, 22, 59, 30},
    {GroupBox, IDC_STATIC, "Power Type", 7, 63, 452, 33},
    {Label, IDC_STATIC, "Power Type :", 134, 77, 44, 8},
    {Edit, IDC_POWER_TYPE, "", 182, 75, 78, 14},
    {PushButton, IDC_GET_POWER_TYPE, "Get", 265, 72, 65, 19},
    {GroupBox, IDC_STATIC, "Delay On/Off Timer", 7, 99, 452, 51},
    {Label, IDC_STATIC, "Delay Off :", 39, 113, 36, 8},
    {Edit, IDC_DELAY_OFF, "", 79, 110, 40, 14},
    {ComboBox, IDC_DELAY_OFF_CHOICE, "", 126, 110, 46, 150},
    {Label, IDC_STATIC, "Delay On :", 39, 132, 35, 8},
    {Edit, IDC_DELAY_ON, "", 79, 129, 40, 14},
    {ComboBox, IDC_DELAY_ON_CHOICE, "", 126, 129, 46, 150},
    {Label, IDC_STATIC, "Power Off Timer :", 188, 113, 58, 8},
    {Edit, IDC_POWER_OFF_TIMER, "", 249, 110, 40, 14},
    {ComboBox, IDC_POWER_OFF_TIMER_CHOICE, "", 294, 110, 46, 150},
    {Label, IDC_STATIC, "Power On Timer :", 188, 132, 56, 8},
    {Edit, IDC_POWER_ON_TIMER, "", 249, 129, 40, 14},
    {ComboBox, IDC_POWER_ON_TIMER_CHOICE, "", 294, 129, 46, 150},
    {PushButton, IDC_SET_DELAY, "Set", 359, 114, 88, 26},
    {GroupBox, IDC_STATIC, "RTC Wake Up Timer", 7, 154, 452, 74},
    {Label, IDC_STATIC, "Function :", 137, 177, 33, 8},
    {Edit, IDC_RTC_FUNCTION, "", 174, 175, 40, 14},
    {ComboBox, IDC_RTC_FUNCTION_CHOICE, "", 219, 175, 44, 150},
    {PushButton, IDC_SET_RTC_FUNCTION, "Set", 268, 172, 50, 19},
    {Label, IDC_STATIC, "Timer Setting :", 33, 206, 48, 8},
    {Label, IDC_STATIC, "Hour :", 88, 206, 21, 8},
    {Edit, IDC_ALARM_HOUR, "", 113, 204, 24, 14},
    {ComboBox, IDC_ALARM_HOUR_CHOICE, "", 142, 204, 31, 150},
    {Label, IDC_STATIC, "Min :", 180, 206, 16, 8},
    {Edit, IDC_ALARM_MINUTE, "", 200, 204, 24, 14},
    {ComboBox, IDC_ALARM_MINUTE_CHOICE, "", 229, 204, 31, 150},
    {Label, IDC_STATIC, "Sec :", 266, 206, 17, 8},
    {Edit, IDC_ALARM_SECOND, "", 288, 204, 24, 14},
    {ComboBox, IDC_ALARM_SECOND_CHOICE, "", 317, 204, 31, 150},
    {PushButton, IDC_SET_WAKEUP_TIME, "Set", 355, 201, 68, 19},
};

// In tab order. "Plot..." stands in the free space below the DATAZ box.
inline constexpr ControlTemplate GSENSOR_PAGE[] = {
    {Label, IDC_STATIC, "G-Sensor Reg Index :", 7, 13, 70, 8},
    {ComboBox, IDC_GSENSOR_REGISTER, "", 82, 11, 101, 150},
    {PushButton, IDC_GSENSOR_READ, "Read G-Sensor Data", 193, 7, 77, 20},
    {Edit, IDC_GSENSOR_READ_VALUE, "", 275, 10, 20, 14},
    {PushButton, IDC_GSENSOR_WRITE, "Write G-Sensor Data", 300, 7, 75, 20},
    {Edit, IDC_GSENSOR_WRITE_VALUE, "", 379, 10, 20, 14},
    {Label, IDC_STATIC, "Ex : 0xFF or FF", 403, 13, 50, 8},
    {ListView, IDC_GSENSOR_TABLE, "", 7, 33, 393, 194},
    {PushButton, IDC_GSENSOR_REFRESH, "Refresh", 405, 33, 54, 28},
    {Label, IDC_STATIC, "DATAX :", 405, 94, 28, 8},
    {Edit, IDC_DATAX, "", 405, 107, 48, 14},
    {Label, IDC_STATIC, "DATAY :", 405, 127, 28, 8},
    {Edit, IDC_DATAY, "", 405, 139, 48, 14},
    {Label, IDC_STATIC, "DATAZ :", 405, 158, 28, 8},
    {Edit, IDC_DATAZ, "", 405, 170, 48, 14},
    {PushButton, IDC_GSENSOR_PLOT, "Plot...", 405, 190, 54, 14},
};

// The list fills the 466 by 235 page up to a margin of 7 units: 7 + 452 = 459 and 7 + 221 = 228.
// With no label or group box in the template, BuildDialog() gives the list neither an accessible
// name nor a description.
inline constexpr ControlTemplate EVENT_PAGE[] = {
    {ListBox, IDC_EVENT_LIST, "", 7, 7, 452, 221},
};

// Each row gives id, width, height, caption and control array, with the sizes in dialog units. The
// order matters only for the first row, which FindDialogTemplate() falls back to. IDD_CONFIG_TAB2
// is taller than the other pages because its Fan group ends at 134 + 143 = 277, and the margin of
// 7 makes 284.
inline constexpr DialogTemplate DIALOGS[] = {
    {IDD_ABOUTBOX, 170, 62, "About VRX4620_Utility", ABOUT_BOX},
    {IDD_VRX4620_UTILITY_DIALOG, 480, 347, "VRX4620_Utility", MAIN_WINDOW},
    {IDD_CONFIG_TAB1, 466, 235, "", SYSTEM_PAGE},
    {IDD_CONFIG_TAB2, 466, 284, "", IO_PAGE},
    {IDD_CONFIG_TAB3, 466, 235, "", POWER_PAGE},
    {IDD_CONFIG_TAB4, 466, 235, "", GSENSOR_PAGE},
    {IDD_CONFIG_TAB5, 466, 235, "", EVENT_PAGE},
};

}  // namespace dialog_templates

// The template with this id; every id of resource.h's IDD_ constants has one.
constexpr const DialogTemplate& FindDialogTemplate(int id) {
    // The reference is to static data, so a caller may keep it. An id without a row gives the
    // About box instead of an error, which is why CheckedPage() asks HasTemplate() first and stops
    // the build when the answer is no.
    for (const auto& dialog : dialog_templates::DIALOGS)
        if (dialog.id == id) return dialog;
    // Only the IDD_ constants are ever asked for, and each has a template.
    return dialog_templates::DIALOGS[0];
}

// Every control id is unique within its template, so that it names one control.
constexpr bool IdsUnique(std::span<const ControlTemplate> controls) {
    // Compares each pair once: three controls give (0,1), (0,2) and (1,2). DialogControls keeps
    // widgets in a hash by id, so inserting a second widget under the same id would replace the
    // first, which could then no longer be found. An empty list passes.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // Labels, group boxes and the icon share IDC_STATIC, and BuildDialog() leaves them out of
        // the table of ids. Testing entry i is enough: when its id is another value, a static
        // entry at j cannot equal it.
        if (controls[i].id == IDC_STATIC) continue;
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].id == controls[j].id) return false;
    }
    return true;
}

constexpr bool AllIdsUnique() {
    // Each template is checked on its own, so two windows may use the same id: every BuildDialog()
    // call returns its own table of controls.
    for (const auto& dialog : dialog_templates::DIALOGS)
        if (!IdsUnique(dialog.controls)) return false;
    return true;
}
// Evaluated in every source file that includes this header. The message names neither the id nor
// the template at fault.
static_assert(AllIdsUnique(), "a control id is used twice in one template");

constexpr bool HasTemplate(int id) {
    // Runs the same search as FindDialogTemplate() but tells a missing id apart from the first
    // row, which that function returns in both cases.
    for (const auto& dialog : dialog_templates::DIALOGS)
        if (dialog.id == id) return true;
    return false;
}
// Written out by hand: a new dialog needs its IDD_ constant, a row in DIALOGS and a term here. An
// id left out of this list is not tested at this point, though CheckedPage() still tests the
// template id of the page it is given.
static_assert(HasTemplate(IDD_ABOUTBOX) && HasTemplate(IDD_VRX4620_UTILITY_DIALOG) && HasTemplate(IDD_CONFIG_TAB1) &&
                  HasTemplate(IDD_CONFIG_TAB2) && HasTemplate(IDD_CONFIG_TAB3) && HasTemplate(IDD_CONFIG_TAB4) &&
                  HasTemplate(IDD_CONFIG_TAB5),
              "every dialog has its template");

// The kinds of control that a role in a page's tables accepts.
namespace control_roles {
// Both kinds are built as QLineEdit, the type SetBoxText() asks for. A kind built as another
// widget would pass the build here and then stop the program at run time.
inline constexpr ControlKind VALUE_BOX[] = {ControlKind::Edit, ControlKind::CentredEdit};
// FillChoices() clears and fills these as QComboBox, so no other kind will do.
inline constexpr ControlKind CHOICE_BOX[] = {ControlKind::ComboBox};
// Both kinds become QPushButton, whose clicked signal ConnectButtons() uses.
inline constexpr ControlKind BUTTON[] = {ControlKind::PushButton, ControlKind::DefPushButton};
// Built as QSlider, which SetUpTrackbars() gives its range and ShowValues() moves.
inline constexpr ControlKind TRACKBAR[] = {ControlKind::Trackbar};
// What a Set button sends: a choice box's selection or a trackbar's position.
inline constexpr ControlKind SELECTION[] = {ControlKind::ComboBox, ControlKind::Trackbar};
// For controls that are only enabled or disabled, which works on every widget, so the id just has
// to exist. The list names each kind that CreateControl() builds; a new kind has to be added here
// before enabled_by_value can name it.
inline constexpr ControlKind ANY[] = {
    ControlKind::Label,      ControlKind::GroupBox,   ControlKind::Edit,     ControlKind::CentredEdit,
    ControlKind::ComboBox,   ControlKind::PushButton, ControlKind::DefPushButton, ControlKind::ListBox,
    ControlKind::ListView,   ControlKind::TabControl, ControlKind::Trackbar, ControlKind::Icon,
};
}  // namespace control_roles

// Reading past its end in a constant expression stops the build, and the
// compiler's message shows the index read: the id of the control at fault.
inline constexpr int CONTROL_ID_NOT_IN_TEMPLATE_OR_OF_ANOTHER_KIND[1] = {};
// Declared, never defined and not constexpr: a compile-time check that calls
// it stops the build (for ids the array cannot show).
void ControlIdNotInTemplateOrOfAnotherKind(int id);

// True when `dialog` has a control `id` of one of `kinds`. Evaluated at
// compile time, a missing or mistyped control fails the build.
constexpr bool RequireControl(const DialogTemplate& dialog, int id, std::span<const ControlKind> kinds) {
    // Both the id and the kind have to match. Asking for IDC_UPDATE as a CHOICE_BOX finds the
    // entry, but its kind is PushButton, so the inner loop returns nothing and the search ends in
    // the failure below. IDC_STATIC never matches, because many entries share it and it names no
    // single control.
    for (const auto& control : dialog.controls) {
        if (control.id != id || id == IDC_STATIC) continue;
        for (ControlKind kind : kinds)
            if (control.kind == kind) return true;
    }
    // The array has one element, at index 0, so any positive id reads past its end and constant
    // evaluation stops there. An id of 0 would be a valid index and give a plain false without
    // stopping the build, so it is kept out of this branch. The trick works only in constant
    // evaluation, so call this function only from compile-time checks.
    if (id > 0) return CONTROL_ID_NOT_IN_TEMPLATE_OR_OF_ANOTHER_KIND[id] != 0;
    // Takes the ids that are zero or negative. Calling a function that is not constexpr ends
    // constant evaluation just as the array read does.
    ControlIdNotInTemplateOrOfAnotherKind(id);
    // Gives the function a result on this path; constant evaluation stops at the call above and
    // does not get here.
    return false;
}

constexpr bool RequireControls(const DialogTemplate& dialog, std::span<const int> ids, std::span<const ControlKind> kinds) {
    // An empty list passes, which suits a read-back that enables no controls. CheckedPage()
    // ignores the result, because a control that fails the check has already stopped the
    // evaluation inside RequireControl(). The first bad id ends the check, so several mistakes in
    // one list show up one build at a time.
    for (int id : ids)
        if (!RequireControl(dialog, id, kinds)) return false;
    return true;
}
