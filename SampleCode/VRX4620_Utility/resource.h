// Identifiers of the utility's windows, controls and strings. Code and tests
// find a control by its id, so every number here is fixed.
#pragma once

// Dialog templates, the icon and the about-box menu string.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_VRX4620_UTILITY_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDD_CONFIG_TAB1 = 129;
inline constexpr int IDD_CONFIG_TAB2 = 130;
inline constexpr int IDD_CONFIG_TAB3 = 131;
inline constexpr int IDD_CONFIG_TAB4 = 132;
inline constexpr int IDD_CONFIG_TAB5 = 133;

// Command id of the about-box entry of the main window's menu.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Controls without an id of their own (labels, group boxes).
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;

// Main window (102).
inline constexpr int IDC_TAB_CONTROL = 1000;
inline constexpr int IDC_STATUS_LINE = 1001;
inline constexpr int IDC_LOAD_DEFAULT = 1002;
inline constexpr int IDC_SAVE = 1003;

// System page (129): value boxes.
inline constexpr int IDC_BIOS_VERSION = 1001;
inline constexpr int IDC_MCU_VERSION = 1004;
inline constexpr int IDC_IGNITION = 1005;
inline constexpr int IDC_INPUT_VOLTAGE = 1006;
inline constexpr int IDC_WWAN1 = 1010;
inline constexpr int IDC_WWAN_WAKEUP1 = 1012;
inline constexpr int IDC_WWAN2 = 1015;
inline constexpr int IDC_WIFI1 = 1018;
inline constexpr int IDC_BT = 1020;
inline constexpr int IDC_GPS = 1022;
inline constexpr int IDC_WDT = 1025;
inline constexpr int IDC_WDT_TIMEOUT = 1026;
inline constexpr int IDC_FREQUENCY_IN = 1029;
inline constexpr int IDC_SIM_CARD = 1030;
// System page: choice boxes.
inline constexpr int IDC_WWAN1_CHOICE = 1007;
inline constexpr int IDC_WWAN_WAKEUP1_CHOICE = 1008;
inline constexpr int IDC_WWAN2_CHOICE = 1009;
inline constexpr int IDC_WIFI1_CHOICE = 1011;
inline constexpr int IDC_BT_CHOICE = 1013;
inline constexpr int IDC_GPS_CHOICE = 1016;
inline constexpr int IDC_WDT_CHOICE = 1019;
inline constexpr int IDC_WDT_TIMEOUT_CHOICE = 1021;
inline constexpr int IDC_SIM_CARD_CHOICE = 1023;
// System page: buttons.
inline constexpr int IDC_SET_WWAN = 1002;
inline constexpr int IDC_SET_WIFI = 1003;
inline constexpr int IDC_SET_BT = 1014;
inline constexpr int IDC_SET_GPS = 1017;
inline constexpr int IDC_SET_WDT = 1024;
inline constexpr int IDC_SET_WDT_TIMEOUT = 1027;
inline constexpr int IDC_SELECT_SIM_CARD = 1031;
inline constexpr int IDC_UPDATE = 1033;

// System event page (133).
inline constexpr int IDC_EVENT_LIST = 1028;
