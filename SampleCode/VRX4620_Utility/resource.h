// Identifiers of the utility's windows, controls and strings. Code and tests
// find a control by its id, so every number here is fixed.
#pragma once

// Dialog templates and the about-box menu string.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_VRX4620_UTILITY_DIALOG = 102;
inline constexpr int IDD_CONFIG_TAB1 = 129;
inline constexpr int IDD_CONFIG_TAB2 = 130;
inline constexpr int IDD_CONFIG_TAB3 = 131;
inline constexpr int IDD_CONFIG_TAB4 = 132;
inline constexpr int IDD_CONFIG_TAB5 = 133;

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

// I/O page (130): value boxes, choice boxes, trackbars and their boxes.
inline constexpr int IDC_GPO1 = 1001;
inline constexpr int IDC_GPO2 = 1004;
inline constexpr int IDC_GPO3 = 1005;
inline constexpr int IDC_GPO4 = 1006;
inline constexpr int IDC_GPO1_CHOICE = 1007;
inline constexpr int IDC_GPO2_CHOICE = 1008;
inline constexpr int IDC_GPO3_CHOICE = 1009;
inline constexpr int IDC_GPO4_CHOICE = 1011;
inline constexpr int IDC_GPI1 = 1010;
inline constexpr int IDC_GPI2 = 1012;
inline constexpr int IDC_GPI3 = 1015;
inline constexpr int IDC_GPI4 = 1018;
inline constexpr int IDC_LED1 = 1020;
inline constexpr int IDC_LED2 = 1022;
inline constexpr int IDC_LED3 = 1025;
inline constexpr int IDC_LED4 = 1026;
inline constexpr int IDC_LED5 = 1029;
inline constexpr int IDC_LED1_CHOICE = 1013;
inline constexpr int IDC_LED2_CHOICE = 1016;
inline constexpr int IDC_LED3_CHOICE = 1019;
inline constexpr int IDC_LED4_CHOICE = 1021;
inline constexpr int IDC_LED5_CHOICE = 1023;
inline constexpr int IDC_WAKE_ON_LAN = 1030;
inline constexpr int IDC_WAKE_ON_LAN_CHOICE = 1032;
inline constexpr int IDC_CPU_FAN_POSITION = 1034;
inline constexpr int IDC_TOP_FAN_POSITION = 1035;
inline constexpr int IDC_FAN_KIT_POSITION = 1045;
inline constexpr int IDC_CPU_FAN_TRACKBAR = 1037;
inline constexpr int IDC_TOP_FAN_TRACKBAR = 1038;
inline constexpr int IDC_FAN_KIT_TRACKBAR = 1039;
inline constexpr int IDC_CPU_FAN_RPM = 1036;
inline constexpr int IDC_TOP_FAN_RPM = 1040;
inline constexpr int IDC_FAN_KIT_RPM = 1046;
inline constexpr int IDC_FAN_MODE = 1041;
inline constexpr int IDC_FAN_MODE_CHOICE = 1042;
inline constexpr int IDC_EXTERNAL_12V = 1043;
inline constexpr int IDC_EXTERNAL_12V_CHOICE = 1044;
// I/O page: buttons.
inline constexpr int IDC_SET_GPO = 1002;
inline constexpr int IDC_GET_GPI = 1003;
inline constexpr int IDC_SET_LED = 1014;
inline constexpr int IDC_SET_WAKE_ON_LAN = 1017;
inline constexpr int IDC_SET_FAN_VALUE = 1024;
inline constexpr int IDC_GET_FAN_RPM = 1027;
inline constexpr int IDC_SET_FAN_MODE = 1031;
inline constexpr int IDC_SET_EXTERNAL_12V = 1033;

// Power page (131): value boxes and choice boxes.
inline constexpr int IDC_THRESHOLD = 1001;
inline constexpr int IDC_THRESHOLD_CHOICE = 1007;
inline constexpr int IDC_POWER_TYPE = 1004;
inline constexpr int IDC_DELAY_OFF = 1005;
inline constexpr int IDC_DELAY_OFF_CHOICE = 1008;
inline constexpr int IDC_DELAY_ON = 1006;
inline constexpr int IDC_DELAY_ON_CHOICE = 1009;
inline constexpr int IDC_POWER_OFF_TIMER = 1010;
inline constexpr int IDC_POWER_OFF_TIMER_CHOICE = 1011;
inline constexpr int IDC_POWER_ON_TIMER = 1012;
inline constexpr int IDC_POWER_ON_TIMER_CHOICE = 1013;
inline constexpr int IDC_RTC_FUNCTION = 1015;
inline constexpr int IDC_RTC_FUNCTION_CHOICE = 1016;
inline constexpr int IDC_ALARM_HOUR = 1018;
inline constexpr int IDC_ALARM_HOUR_CHOICE = 1019;
inline constexpr int IDC_ALARM_MINUTE = 1020;
inline constexpr int IDC_ALARM_MINUTE_CHOICE = 1021;
inline constexpr int IDC_ALARM_SECOND = 1022;
inline constexpr int IDC_ALARM_SECOND_CHOICE = 1023;
// Power page: buttons.
inline constexpr int IDC_SET_THRESHOLD = 1002;
inline constexpr int IDC_GET_POWER_TYPE = 1003;
inline constexpr int IDC_SET_DELAY = 1014;
inline constexpr int IDC_SET_RTC_FUNCTION = 1017;
inline constexpr int IDC_SET_WAKEUP_TIME = 1024;

// G-sensor page (132).
inline constexpr int IDC_GSENSOR_REGISTER = 1007;
inline constexpr int IDC_GSENSOR_READ_VALUE = 1001;
inline constexpr int IDC_GSENSOR_WRITE_VALUE = 1004;
inline constexpr int IDC_GSENSOR_TABLE = 1028;
inline constexpr int IDC_DATAX = 1005;
inline constexpr int IDC_DATAY = 1006;
inline constexpr int IDC_DATAZ = 1010;
inline constexpr int IDC_GSENSOR_READ = 1002;
inline constexpr int IDC_GSENSOR_WRITE = 1003;
inline constexpr int IDC_GSENSOR_REFRESH = 1014;
inline constexpr int IDC_GSENSOR_PLOT = 1015;
