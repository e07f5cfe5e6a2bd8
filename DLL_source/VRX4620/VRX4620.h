/**
 * \file VRX4620.h
 * \brief VRX4620 device-control library: the public interface.
 *
 * The library talks to the board's MCU over a serial line with a framed
 * request/response protocol, turns the MCU's unsolicited events into calls of
 * two application callbacks, and reads the host's BIOS version.
 *
 * Command exports
 *   The 52 command exports (every Get... and Set... function with an int
 *   result) each send one request to the MCU and wait up to 1000 ms for its
 *   answer. Inputs are ints, each with the range its entry gives; outputs are
 *   pointers to the caller's ints, all of them required, written only when the
 *   result is DEV_OK and never negative. The link check comes before the
 *   argument checks, and a failed check sends nothing to the MCU.
 *
 * Errors
 *   Every command export returns an int result code: DEV_OK (1) on success,
 *   DEV_ERR_BAD_RESPONSE (0) when the MCU answered with an unacceptable
 *   response, the MCU's own status byte (2 to 255) when a write is refused,
 *   or one of the negative codes below. A read returns:
 *   - DEV_OK: the answer came and the outputs are written;
 *   - DEV_ERR_BAD_RESPONSE: the answer had another length than the read's;
 *   - DEV_ERR_NOT_CONNECTED: the link is not open; nothing was sent;
 *   - DEV_ERR_NULL_POINTER: an output pointer is null; nothing was sent;
 *   - DEV_ERR_WRITE_FAILED: the request could not be written to the port;
 *   - DEV_ERR_TIMEOUT: no answer within 1000 ms.
 *   .
 *   A write returns:
 *   - DEV_OK: the MCU reported status 1 (done);
 *   - DEV_ERR_BAD_RESPONSE: the MCU reported status 0, or its answer was not
 *     one status byte;
 *   - 2 to 255: the MCU refused the write with this status byte;
 *   - DEV_ERR_NOT_CONNECTED: the link is not open; nothing was sent;
 *   - DEV_ERR_ARGUMENT_RANGE: an input lies outside its range; nothing was sent;
 *   - DEV_ERR_WRITE_FAILED and DEV_ERR_TIMEOUT as for a read.
 *   .
 *
 * Thread safety
 *   Command exports may be called from any thread, and from the key and alarm
 *   callbacks; they run one at a time, each holding the library's request lock
 *   for its whole exchange (up to the 1000 ms response wait), so a caller may
 *   wait for the requests queued ahead of it. Get_DLL_Version may be called at
 *   any time from any thread. Connect and Disconnect take no lock: call them
 *   from one thread while no request is in progress, and never from a
 *   callback. The callback registrations may be called at any time from any
 *   thread, callbacks included. The two BIOS exports share one buffer: call
 *   them from one thread at a time (a callback included), with or without a
 *   link.
 *
 * Callbacks
 *   Each key or alarm event runs the registered callback on a thread started
 *   for that one event, so two callbacks may run at the same time and in
 *   either order; the library does not wait for them. A function stays
 *   callable while it is registered and until every callback already under
 *   way has returned, also after it was unregistered or Disconnect returned.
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

/** The callbacks' calling convention: __stdcall on 32-bit Windows, the C one elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define VRX4620_CALLBACK __stdcall
#else
#define VRX4620_CALLBACK
#endif

/** Marks the library's exports. */
#if defined(_WIN32)
#define VRX4620_API __declspec(dllexport)
#else
#define VRX4620_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes */
#define DEV_OK 1 /**< Success: the outputs are written, or the MCU did the write. */
#define DEV_ERR_BAD_RESPONSE 0 /**< The MCU's answer had the wrong length, or a write's status was 0. */
#define DEV_ERR_NOT_CONNECTED (-1) /**< The link is not open (or Connect could not open the port); nothing was sent. */
#define DEV_ERR_WRITE_FAILED (-2) /**< The request could not be written to the port. */
#define DEV_ERR_TIMEOUT (-4) /**< No answer within 1000 ms. */
#define DEV_ERR_THREAD_START (-5) /**< Connect could not start the receiver thread. */
#define DEV_ERR_ARGUMENT_RANGE (-6) /**< An input lies outside its range; nothing was sent. */
#define DEV_ERR_NULL_POINTER (-13) /**< A required pointer is null; nothing was sent. */

/* Callback types: the sleep key, and a system alarm with its code byte
 * (bit 0 over voltage, 1 low voltage, 2 over temperature, 3 low temperature,
 * 4 fan error). Each call runs on a thread started for that one event. */
/** The sleep key's callback: called once per press, on a thread of its own. */
typedef void(VRX4620_CALLBACK *KeyCallBackFunction)(void);
/** A system alarm's callback, on a thread of its own: \p alarm_code is the alarm's
 * bits, 0 to 255 (bit 0 over voltage, 1 low voltage, 2 over temperature, 3 low
 * temperature, 4 fan error; several may be set; the others are passed on). */
typedef void(VRX4620_CALLBACK *SystemAlarmCallBackFunction)(unsigned int alarm_code);

/* The bits of a system alarm's code; the other bits are reserved. */
#define VRX4620_ALARM_OVER_VOLTAGE 0x01 /**< Alarm bit 0: the supply voltage is too high. */
#define VRX4620_ALARM_LOW_VOLTAGE 0x02 /**< Alarm bit 1: the supply voltage is too low. */
#define VRX4620_ALARM_OVER_TEMPERATURE 0x04 /**< Alarm bit 2: the temperature is too high. */
#define VRX4620_ALARM_LOW_TEMPERATURE 0x08 /**< Alarm bit 3: the temperature is too low. */
#define VRX4620_ALARM_FAN_ERROR 0x10 /**< Alarm bit 4: a fan fails. */

/* Link */
/** Opens the serial port and starts the receiver thread; sends nothing.
 * The port is VRX4620_PORT, else /dev/ttyS4, on Windows COM5; 115200 baud, 8N1,
 * opened exclusively. Call it from one thread while no request is in progress.
 * \retval DEV_OK the link is open.
 * \retval DEV_ERR_NOT_CONNECTED the port cannot be opened or configured.
 * \retval DEV_ERR_THREAD_START the receiver thread cannot be started. */
VRX4620_API int Connect(void);
/** Stops the receiver thread and closes the port; sends nothing.
 * Call it from one thread while no request is in progress, never from a callback.
 * Registered callbacks stay registered, and callbacks under way may still run.
 * \return The result of closing the trace's input stream, 0 on success; it says
 *         nothing about the link. */
VRX4620_API int Disconnect(void);

/* Events */
/** Registers the function called at each press of the sleep key; sends nothing.
 * May be called at any time, before or after Connect, from any thread.
 * \param callback The function, or NULL to unregister; it replaces the earlier one. */
VRX4620_API void RegisterKeyCallBackFunction(KeyCallBackFunction callback);
/** Registers the function called at each system alarm; sends nothing.
 * May be called at any time, before or after Connect, from any thread.
 * \param callback The function, or NULL to unregister; it replaces the earlier one. */
VRX4620_API void RegisterSystemAlarmCallBackFunction(SystemAlarmCallBackFunction callback);

/* Identity and maintenance */
/** The library's version, 1.1; needs no link, sends nothing, writes nothing
 * unless both pointers are given.
 * \param[out] major Major version, 1.
 * \param[out] minor Minor version, 1. */
VRX4620_API void Get_DLL_Version(int *major, int *minor);
/** Reads the MCU firmware's version number (the firmware is VRX46M followed by it in two digits).
 * \param[out] version Firmware version number, 0 to 255.
 * \readresults */
VRX4620_API int GetMCUVersion(int *version);
/** Reads the board (PCB) revision.
 * \param[out] revision PCB revision index, 0 to 255: 0 is revision A, 1 B, and so on.
 * \readresults */
VRX4620_API int GetHWVersion(int *revision);
/** Reads the MCU's DTP version number.
 * \param[out] version DTP version number, 0 to 255.
 * \readresults */
VRX4620_API int GetDTPVersion(int *version);
/** Reads the MCU boot loader's version number.
 * \param[out] version Boot loader version number, 0 to 255.
 * \readresults */
VRX4620_API int GetBLVersion(int *version);
/** Reads the power board's version number.
 * \param[out] version Power board version, 0 to 255.
 * \readresults */
VRX4620_API int GetPowerBoardVersion(int *version);
/** Reads the identifiers of the two expansion board positions.
 * \param[out] first First expansion board identifier, 0 to 7.
 * \param[out] second Second expansion board identifier, 0 to 7.
 * \readresults */
VRX4620_API int GetExpansionBoardID(int *first, int *second);
/** Asks the MCU to restore its default settings; values read before may be stale afterwards.
 * \writeresults */
VRX4620_API int SetLoadDefault(void);
/** Asks the MCU to save its current settings to its flash memory.
 * \writeresults */
VRX4620_API int SetFlashUpdate(void);

/* Power management */
/** Reads the ignition line.
 * \param[out] ignition 0 off, 1 on (other values passed on unchanged).
 * \readresults */
VRX4620_API int GetIgnitionStatus(int *ignition);
/** Reads the supply voltage, measured by the MCU in tenths of a volt.
 * \param[out] millivolts Supply voltage in millivolts, 0 to 6553500, in steps of 100.
 * \readresults */
VRX4620_API int GetSupplyVoltage(int *millivolts);
/** Reads the frequency at the board's frequency input.
 * \param[out] hertz Frequency in hertz, 0 to 65535.
 * \readresults */
VRX4620_API int GetInputFrequency(int *hertz);
/** Reads the supply type the board is set up for.
 * \param[out] type Power type code: 0 a 9 to 36 V supply (the default), 1 reserved (9 to 36 V), 2
 *        a 24 V supply, 3 a 12 V supply; other values passed on unchanged.
 * \readresults */
VRX4620_API int GetPowerType(int *type);
/** Reads the delayed power-off and power-on settings.
 * \param[out] off_option Power-off delay option, 0 to 7: 20 s, 1 min, 5 min, 10 min, 30 min, 1 h,
 *        6 h, 18 h.
 * \param[out] on_option Power-on delay option, 0 to 7: 10 s, 30 s, 1 min, 5 min, 10 min, 15 min,
 *        30 min, 1 h.
 * \param[out] off_enable Delayed power-off: 0 disabled, 1 enabled.
 * \param[out] on_enable Delayed power-on: 0 disabled, 1 enabled.
 * \readresults */
VRX4620_API int GetDelayTimeOption(int *off_option, int *on_option, int *off_enable, int *on_enable);
/** Sets the delayed power-off and power-on (note the order: each option before its enable).
 * \param off_option Power-off delay option, 0 to 7: 20 s, 1 min, 5 min, 10 min, 30 min, 1 h, 6 h,
 *        18 h.
 * \param off_enable Delayed power-off: 0 disabled, 1 enabled.
 * \param on_option Power-on delay option, 0 to 7: 10 s, 30 s, 1 min, 5 min, 10 min, 15 min, 30
 *        min, 1 h.
 * \param on_enable Delayed power-on: 0 disabled, 1 enabled.
 * \writeresults */
VRX4620_API int SetDelayTimeOption(int off_option, int off_enable, int on_option, int on_enable);
/** Reads the low-battery protection thresholds in use.
 * \param[out] option Threshold option, 0 to 3 (see the set), other values passed on unchanged.
 * \readresults */
VRX4620_API int GetStartupShutdownOption(int *option);
/** Sets the low-battery protection thresholds.
 * \param option Threshold option, 0 to 3: start-up and shutdown at 11.5 and 10.5 V, 12.0 and 11.0
 *        V, 12.5 and 11.0 V, 12.5 and 11.5 V for a 12 V supply, twice these for a 24 V supply.
 * \writeresults */
VRX4620_API int SetStartupShutdownOption(int option);
/** Sets the time of day of the MCU's real-time clock (not the wake-up time).
 * \param hour Hour, 0 to 23.
 * \param minute Minute, 0 to 59.
 * \param second Second, 0 to 59.
 * \writeresults */
VRX4620_API int SetRTCTimer(int hour, int minute, int second);
/** Reads the time of day at which the MCU wakes the computer.
 * \param[out] hour Hour, 0 to 255 as the MCU reports it (0 to 23 when set here).
 * \param[out] minute Minute, 0 to 255 as reported (0 to 59 when set here).
 * \param[out] second Second, 0 to 255 as reported (0 to 59 when set here).
 * \readresults */
VRX4620_API int GetAlarmTimer(int *hour, int *minute, int *second);
/** Sets the time of day at which the MCU wakes the computer (switched on with SetRTCControl).
 * \param hour Hour, 0 to 23.
 * \param minute Minute, 0 to 59.
 * \param second Second, 0 to 59.
 * \writeresults */
VRX4620_API int SetAlarmTimer(int hour, int minute, int second);
/** Reads whether the real-time clock wakes the computer at the wake-up time.
 * \param[out] enabled 0 disabled, 1 enabled.
 * \readresults */
VRX4620_API int GetRTCStatus(int *enabled);
/** Switches the wake-up by the real-time clock on or off.
 * \param enable 0 disable, 1 enable.
 * \writeresults */
VRX4620_API int SetRTCControl(int enable);

/* Module controls and watchdog */
/** Reads the WWAN switches.
 * \param[out] wwan1 WWAN 1: 0 off, 1 on.
 * \param[out] wwan_wakeup1 WWAN wake-up 1: 0 off, 1 on.
 * \param[out] wwan2 WWAN 2: 0 off, 1 on.
 * \readresults */
VRX4620_API int GetWWANStatus(int *wwan1, int *wwan_wakeup1, int *wwan2);
/** Sets the three WWAN switches at once.
 * \param wwan1 WWAN 1: 0 off, 1 on.
 * \param wwan_wakeup1 WWAN wake-up 1: 0 off, 1 on.
 * \param wwan2 WWAN 2: 0 off, 1 on.
 * \writeresults */
VRX4620_API int SetWWANControl(int wwan1, int wwan_wakeup1, int wwan2);
/** Reads the WiFi switches.
 * \param[out] wifi1 WiFi 1: 0 off, 1 on.
 * \param[out] wifi_second Second WiFi switch: 0 off, 1 on.
 * \readresults */
VRX4620_API int GetWiFiStatus(int *wifi1, int *wifi_second);
/** Sets both WiFi switches at once.
 * \param wifi1 WiFi 1: 0 off, 1 on.
 * \param wifi_second Second WiFi switch: 0 off, 1 on.
 * \writeresults */
VRX4620_API int SetWiFiControl(int wifi1, int wifi_second);
/** Reads the Bluetooth switch.
 * \param[out] bluetooth 0 off, 1 on.
 * \readresults */
VRX4620_API int GetBTStatus(int *bluetooth);
/** Switches Bluetooth on or off.
 * \param bluetooth 0 off, 1 on.
 * \writeresults */
VRX4620_API int SetBTControl(int bluetooth);
/** Reads the GPS switch.
 * \param[out] gps 0 off, 1 on (other values passed on unchanged).
 * \readresults */
VRX4620_API int GetGPSStatus(int *gps);
/** Switches the GPS on or off.
 * \param gps 0 off, 1 on.
 * \writeresults */
VRX4620_API int SetGPSControl(int gps);
/** Reads the four USB switches.
 * \param[out] usb1 USB switch 1: 0 off, 1 on.
 * \param[out] usb2 USB switch 2: 0 off, 1 on.
 * \param[out] usb3 USB switch 3: 0 off, 1 on.
 * \param[out] usb4 USB switch 4: 0 off, 1 on.
 * \readresults */
VRX4620_API int GetUSBStatus(int *usb1, int *usb2, int *usb3, int *usb4);
/** Sets the four USB switches at once.
 * \param usb1 USB switch 1: 0 off, 1 on.
 * \param usb2 USB switch 2: 0 off, 1 on.
 * \param usb3 USB switch 3: 0 off, 1 on.
 * \param usb4 USB switch 4: 0 off, 1 on.
 * \writeresults */
VRX4620_API int SetUSBControl(int usb1, int usb2, int usb3, int usb4);
/** Reads which SIM card slot is in use.
 * \param[out] internal 0 the external SIM card, 1 the internal one.
 * \readresults */
VRX4620_API int GetSIMCardStatus(int *internal);
/** Chooses the SIM card slot.
 * \param internal 0 the external SIM card, 1 the internal one.
 * \writeresults */
VRX4620_API int SetSIMCardSelect(int internal);
/** Reads the watchdog's switch and time-out.
 * \param[out] enabled 0 disabled, 1 enabled.
 * \param[out] timeout_seconds Time-out in seconds, 0 to 255 (3 to 255 when set here).
 * \readresults */
VRX4620_API int GetWatchdogConfig(int *enabled, int *timeout_seconds);
/** Switches the watchdog on or off.
 * \param enable 0 disable, 1 enable.
 * \writeresults */
VRX4620_API int SetWatchdogControl(int enable);
/** Sets the watchdog's time-out.
 * \param timeout_seconds Time-out in seconds, 3 to 255.
 * \writeresults */
VRX4620_API int SetWatchdogTimer(int timeout_seconds);

/* Digital I/O, LEDs, fans, external 12 V, wake-on-LAN */
/** Reads the four digital outputs.
 * \param[out] out1 Output 1: 0 low, 1 high.
 * \param[out] out2 Output 2: 0 low, 1 high.
 * \param[out] out3 Output 3: 0 low, 1 high.
 * \param[out] out4 Output 4: 0 low, 1 high.
 * \readresults */
VRX4620_API int GetMDOStatus(int *out1, int *out2, int *out3, int *out4);
/** Sets the four digital outputs at once.
 * \param out1 Output 1: 0 low, 1 high.
 * \param out2 Output 2: 0 low, 1 high.
 * \param out3 Output 3: 0 low, 1 high.
 * \param out4 Output 4: 0 low, 1 high.
 * \writeresults */
VRX4620_API int SetMDOControl(int out1, int out2, int out3, int out4);
/** Reads the four digital inputs.
 * \param[out] in1 Input 1: 0 low, 1 high.
 * \param[out] in2 Input 2: 0 low, 1 high.
 * \param[out] in3 Input 3: 0 low, 1 high.
 * \param[out] in4 Input 4: 0 low, 1 high.
 * \readresults */
VRX4620_API int GetMDIStatus(int *in1, int *in2, int *in3, int *in4);
/** Reads the colours of the five programmable LEDs.
 * \param[out] led1 LED 1: 0 off, 1 red, 2 green (other values passed on unchanged).
 * \param[out] led2 LED 2, as LED 1.
 * \param[out] led3 LED 3, as LED 1.
 * \param[out] led4 LED 4, as LED 1.
 * \param[out] led5 LED 5, as LED 1.
 * \readresults */
VRX4620_API int GetProgramLEDStatus(int *led1, int *led2, int *led3, int *led4, int *led5);
/** Sets the colours of the five programmable LEDs at once.
 * \param led1 LED 1: 0 off, 1 red, 2 green.
 * \param led2 LED 2, as LED 1.
 * \param led3 LED 3, as LED 1.
 * \param led4 LED 4, as LED 1.
 * \param led5 LED 5, as LED 1.
 * \writeresults */
VRX4620_API int SetProgramLEDControl(int led1, int led2, int led3, int led4, int led5);
/** Reads the three fan speed settings.
 * \param[out] cpu_fan CPU fan setting, 0 to 255 as reported (0 to 100 when set here).
 * \param[out] top_fan Top fan setting, as the CPU fan's.
 * \param[out] fan_kit Fan kit setting, as the CPU fan's.
 * \readresults */
VRX4620_API int GetFanValue(int *cpu_fan, int *top_fan, int *fan_kit);
/** Sets the three fan speed settings at once (used in manual fan mode).
 * \param cpu_fan CPU fan setting, 0 to 100.
 * \param top_fan Top fan setting, 0 to 100.
 * \param fan_kit Fan kit setting, 0 to 100.
 * \writeresults */
VRX4620_API int SetFanValue(int cpu_fan, int top_fan, int fan_kit);
/** Reads the three fans' measured speeds.
 * \param[out] cpu_fan CPU fan speed in revolutions per minute, 0 to 65535.
 * \param[out] top_fan Top fan speed in revolutions per minute, 0 to 65535.
 * \param[out] fan_kit Fan kit speed in revolutions per minute, 0 to 65535.
 * \readresults */
VRX4620_API int GetFanRPM(int *cpu_fan, int *top_fan, int *fan_kit);
/** Reads the fan mode.
 * \param[out] mode 0 smart, 1 manual (other values passed on unchanged).
 * \readresults */
VRX4620_API int GetFanMode(int *mode);
/** Sets the fan mode.
 * \param mode 0 smart, 1 manual.
 * \writeresults */
VRX4620_API int SetFanMode(int mode);
/** Reads the external 12 V output's switch.
 * \param[out] enabled 0 off, 1 on (other values passed on unchanged).
 * \readresults */
VRX4620_API int GetExternal12VStatus(int *enabled);
/** Switches the external 12 V output on or off.
 * \param enable 0 off, 1 on.
 * \writeresults */
VRX4620_API int SetExternal12VControl(int enable);
/** Reads the wake-on-LAN switch.
 * \param[out] enabled 0 off, 1 on (other values passed on unchanged).
 * \readresults */
VRX4620_API int GetWakeOnLanStatus(int *enabled);
/** Switches wake-on-LAN on or off.
 * \param enable 0 off, 1 on.
 * \writeresults */
VRX4620_API int SetWakeOnLanControl(int enable);

/* G-sensor registers (0 to 57; the write accepts 1 to 57) */
/** Reads consecutive registers of the accelerometer, from \p reg on.
 * \param reg First register, 0 to 57, else DEV_ERR_ARGUMENT_RANGE.
 * \param[out] buffer The caller's buffer of at least \p count bytes, else
 *        DEV_ERR_NULL_POINTER when NULL; receives the values that the MCU sent, at
 *        most \p count, without a terminating zero. The other bytes are untouched.
 * \param count Registers to read, 1 to 127, else DEV_ERR_ARGUMENT_RANGE.
 * \readresults */
VRX4620_API int GetGsensorData(int reg, char *buffer, int count);
/** Writes consecutive registers of the accelerometer, from \p reg on.
 * \param reg First register, 1 to 57, else DEV_ERR_ARGUMENT_RANGE.
 * \param data The values to write, \p count bytes; NULL gives DEV_ERR_NULL_POINTER.
 * \param count Bytes to write, 1 to 64, else DEV_ERR_ARGUMENT_RANGE.
 * \writeresults
 * \retval DEV_ERR_NULL_POINTER \p data is NULL; nothing was sent. */
VRX4620_API int SetGsensorData(int reg, const char *data, int count);

/* BIOS version from the SMBIOS table */
/** Reads the host's BIOS version from the SMBIOS table; needs no link and sends
 * nothing. Shares one buffer with Get_BIOS_Version_W: one thread at a time.
 * On Linux the table is VRX4620_SMBIOS_PATH, else /sys/firmware/dmi/tables/DMI,
 * else the version comes from /sys/class/dmi/id/bios_version.
 * \param[out] buffer The caller's buffer: the version, zero-terminated, in the
 *        system's narrow encoding (at most 999 characters).
 * \param size The buffer's size in bytes.
 * \return true with the version in \p buffer; false when the table cannot be read,
 *         holds no BIOS information or the version does not fit (then an empty
 *         string when \p size is at least 1), or \p buffer is NULL. */
VRX4620_API bool Get_BIOS_Version(char *buffer, unsigned int size);
/** Reads the host's BIOS version as wide characters (UTF-16 on Windows, UTF-32
 * on Linux); as Get_BIOS_Version otherwise.
 * \param[out] buffer The caller's buffer: the version, zero-terminated.
 * \param count The buffer's size in wide characters.
 * \return true with the version in \p buffer; false as for Get_BIOS_Version,
 *         or when the version has \p count characters or more (the buffer is then
 *         untouched). */
VRX4620_API bool Get_BIOS_Version_W(wchar_t *buffer, unsigned int count);

#ifdef __cplusplus
}
#endif

#endif /* VRX4620_H */
