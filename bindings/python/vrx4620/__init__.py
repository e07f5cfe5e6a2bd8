"""The VRX4620 board's MCU from Python: a ctypes binding of the device-control library.

    import vrx4620

    with vrx4620.Board() as board:
        print(f"supply {board.get_supply_voltage() / 1000:.1f} V")
        board.on_alarm(lambda alarm: print("alarm:", alarm))

The library file is VRX4620_LIBRARY when set, else libVRX4620.so.1 (VRX4620.dll
on Windows), found as the system's loader finds libraries.
"""
from ._board import AlarmHandler, Board, KeyHandler, bios_version, dll_version
from ._commands import (
    AlarmTimer,
    DelayTimeOption,
    ExpansionBoardID,
    FanRPM,
    FanValue,
    MDIStatus,
    MDOStatus,
    ProgramLEDStatus,
    USBStatus,
    WatchdogConfig,
    WiFiStatus,
    WWANStatus,
)
from ._enums import (
    Alarm,
    BatteryThresholds,
    FanMode,
    LedColour,
    PowerOffDelay,
    PowerOnDelay,
    PowerType,
    SimCard,
)
from ._errors import (
    ArgumentError,
    BadResponseError,
    Error,
    NotConnectedError,
    RefusedError,
    ResponseTimeoutError,
)
from ._library import library_name

__version__ = "1.1"

__all__ = [
    "Alarm", "AlarmHandler", "AlarmTimer", "ArgumentError", "BadResponseError", "BatteryThresholds", "Board",
    "DelayTimeOption", "Error", "ExpansionBoardID", "FanMode", "FanRPM", "FanValue", "KeyHandler", "LedColour",
    "MDIStatus", "MDOStatus", "NotConnectedError", "PowerOffDelay", "PowerOnDelay", "PowerType", "ProgramLEDStatus",
    "RefusedError", "ResponseTimeoutError", "SimCard", "USBStatus", "WWANStatus", "WatchdogConfig", "WiFiStatus",
    "bios_version", "dll_version", "library_name",
]
