/* The public header in C, with callbacks defined the way a Windows
 * application defines them (__stdcall) and registered without a cast: on
 * 32-bit Windows a header whose callback types were not __stdcall makes this
 * an incompatible-pointer error. */
#include "VRX4620.h"

static void __stdcall OnSleepKey(void) {}

static void __stdcall OnSystemAlarm(unsigned int alarm_code) { (void)alarm_code; }

void RegisterStdcallCallbacks(void);

void RegisterStdcallCallbacks(void) {
    RegisterKeyCallBackFunction(OnSleepKey);
    RegisterSystemAlarmCallBackFunction(OnSystemAlarm);
}
