/*
 * VRX4620 device-control library: the public interface.
 *
 * The library talks to the board's MCU over a serial line with a framed
 * request/response protocol, turns the MCU's unsolicited events into calls of
 * two application callbacks, and reads the host's BIOS version.
 *
 * Errors
 *   Every command export returns an int result code: DEV_OK (1) on success,
 *   DEV_ERR_BAD_RESPONSE (0) when the MCU answered with an unacceptable
 *   response, the MCU's own status byte (2 to 255) when a write is refused,
 *   or one of the negative codes below. Outputs are written only on DEV_OK.
 *   The link check comes before the argument checks, and a failed check sends
 *   nothing to the MCU.
 *
 * Thread safety
 *   Command exports may be called from any thread; they run one at a time,
 *   each holding the library's request lock for its whole exchange (up to the
 *   1000 ms response wait). Connect and Disconnect take no lock: call them
 *   while no request is in progress. The callback registrations may be called
 *   at any time from any thread. The two BIOS exports share one buffer: call
 *   them from one thread at a time.
 *
 * Environment on Linux (read at each use)
 *   VRX4620_PORT         serial device to open (default /dev/ttyS4)
 *   VRX4620_TRACE        trace file, "-" for standard error (default /dev/tty)
 *   VRX4620_SMBIOS_PATH  raw SMBIOS table (default /sys/firmware/dmi/tables/DMI)
 * On Windows none is read: the port is COM5, the trace goes to the process
 * console, and the SMBIOS table comes from WMI.
 */
#ifndef VRX4620_H
#define VRX4620_H

#ifdef __cplusplus
#include <cstddef>
#else
#include <stdbool.h>
#include <stddef.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define VRX4620_CALLBACK __stdcall
#else
#define VRX4620_CALLBACK
#endif

#if defined(_WIN32)
#define VRX4620_API __declspec(dllexport)
#else
#define VRX4620_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes */
#define DEV_OK 1
#define DEV_ERR_BAD_RESPONSE 0
#define DEV_ERR_NOT_CONNECTED (-1)
#define DEV_ERR_WRITE_FAILED (-2)
#define DEV_ERR_TIMEOUT (-4)
#define DEV_ERR_THREAD_START (-5)
#define DEV_ERR_ARGUMENT_RANGE (-6)
#define DEV_ERR_NULL_POINTER (-13)

/* Callback types: the sleep key, and a system alarm with its code byte
 * (bit 0 over voltage, 1 low voltage, 2 over temperature, 3 low temperature,
 * 4 fan error). Each call runs on a thread started for that one event. */
typedef void(VRX4620_CALLBACK *KeyCallBackFunction)(void);
typedef void(VRX4620_CALLBACK *SystemAlarmCallBackFunction)(unsigned int alarm_code);

/* The bits of a system alarm's code; the other bits are reserved. */
#define VRX4620_ALARM_OVER_VOLTAGE 0x01
#define VRX4620_ALARM_LOW_VOLTAGE 0x02
#define VRX4620_ALARM_OVER_TEMPERATURE 0x04
#define VRX4620_ALARM_LOW_TEMPERATURE 0x08
#define VRX4620_ALARM_FAN_ERROR 0x10

/* Link */
VRX4620_API int Connect(void);
VRX4620_API int Disconnect(void);

/* Events */
VRX4620_API void RegisterKeyCallBackFunction(KeyCallBackFunction callback);
VRX4620_API void RegisterSystemAlarmCallBackFunction(SystemAlarmCallBackFunction callback);

/* Identity and maintenance */
VRX4620_API void Get_DLL_Version(int *major, int *minor);
VRX4620_API int GetMCUVersion(int *version);
VRX4620_API int GetHWVersion(int *revision);
VRX4620_API int GetDTPVersion(int *version);
VRX4620_API int GetBLVersion(int *version);
VRX4620_API int GetPowerBoardVersion(int *version);
VRX4620_API int GetExpansionBoardID(int *first, int *second);
VRX4620_API int SetLoadDefault(void);
VRX4620_API int SetFlashUpdate(void);

/* Power management */
VRX4620_API int GetIgnitionStatus(int *ignition);
VRX4620_API int GetSupplyVoltage(int *millivolts);
VRX4620_API int GetInputFrequency(int *hertz);
VRX4620_API int GetPowerType(int *type);
VRX4620_API int GetDelayTimeOption(int *off_option, int *on_option, int *off_enable, int *on_enable);
VRX4620_API int SetDelayTimeOption(int off_option, int off_enable, int on_option, int on_enable);
VRX4620_API int GetStartupShutdownOption(int *option);
VRX4620_API int SetStartupShutdownOption(int option);
VRX4620_API int SetRTCTimer(int hour, int minute, int second);
VRX4620_API int GetAlarmTimer(int *hour, int *minute, int *second);
VRX4620_API int SetAlarmTimer(int hour, int minute, int second);
VRX4620_API int GetRTCStatus(int *enabled);
VRX4620_API int SetRTCControl(int enable);

/* Module controls and watchdog */
VRX4620_API int GetWWANStatus(int *wwan1, int *wwan_wakeup1, int *wwan2);
VRX4620_API int SetWWANControl(int wwan1, int wwan_wakeup1, int wwan2);
VRX4620_API int GetWiFiStatus(int *wifi1, int *wifi_second);
VRX4620_API int SetWiFiControl(int wifi1, int wifi_second);
VRX4620_API int GetBTStatus(int *bluetooth);
VRX4620_API int SetBTControl(int bluetooth);
VRX4620_API int GetGPSStatus(int *gps);
VRX4620_API int SetGPSControl(int gps);
VRX4620_API int GetUSBStatus(int *usb1, int *usb2, int *usb3, int *usb4);
VRX4620_API int SetUSBControl(int usb1, int usb2, int usb3, int usb4);
VRX4620_API int GetSIMCardStatus(int *internal);
VRX4620_API int SetSIMCardSelect(int internal);
VRX4620_API int GetWatchdogConfig(int *enabled, int *timeout_seconds);
VRX4620_API int SetWatchdogControl(int enable);
VRX4620_API int SetWatchdogTimer(int timeout_seconds);

/* Digital I/O, LEDs, fans, external 12 V, wake-on-LAN */
VRX4620_API int GetMDOStatus(int *out1, int *out2, int *out3, int *out4);
VRX4620_API int SetMDOControl(int out1, int out2, int out3, int out4);
VRX4620_API int GetMDIStatus(int *in1, int *in2, int *in3, int *in4);
VRX4620_API int GetProgramLEDStatus(int *led1, int *led2, int *led3, int *led4, int *led5);
VRX4620_API int SetProgramLEDControl(int led1, int led2, int led3, int led4, int led5);
VRX4620_API int GetFanValue(int *cpu_fan, int *top_fan, int *fan_kit);
VRX4620_API int SetFanValue(int cpu_fan, int top_fan, int fan_kit);
VRX4620_API int GetFanRPM(int *cpu_fan, int *top_fan, int *fan_kit);
VRX4620_API int GetFanMode(int *mode);
VRX4620_API int SetFanMode(int mode);
VRX4620_API int GetExternal12VStatus(int *enabled);
VRX4620_API int SetExternal12VControl(int enable);
VRX4620_API int GetWakeOnLanStatus(int *enabled);
VRX4620_API int SetWakeOnLanControl(int enable);

/* G-sensor registers (0 to 57; the write accepts 1 to 57) */
VRX4620_API int GetGsensorData(int reg, char *buffer, int count);
VRX4620_API int SetGsensorData(int reg, const char *data, int count);

/* BIOS version from the SMBIOS table */
VRX4620_API bool Get_BIOS_Version(char *buffer, unsigned int size);
VRX4620_API bool Get_BIOS_Version_W(wchar_t *buffer, unsigned int count);

#ifdef __cplusplus
}
#endif

#endif /* VRX4620_H */
