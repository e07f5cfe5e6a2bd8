"""Finds and loads the shared library and declares the C prototype of every export."""
import ctypes
import functools
import os
import sys

from ._signatures import SIGNATURES

_POINTER_INT = ctypes.POINTER(ctypes.c_int)

# The 32-bit Windows DLL calls its callbacks with __stdcall; everywhere else
# the C convention holds.
if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
    _CALLBACK_FACTORY = ctypes.WINFUNCTYPE
else:
    _CALLBACK_FACTORY = ctypes.CFUNCTYPE
KEY_CALLBACK = _CALLBACK_FACTORY(None)
ALARM_CALLBACK = _CALLBACK_FACTORY(None, ctypes.c_uint)

_OTHER_PROTOTYPES: dict[str, tuple[object, list[object]]] = {
    "Connect": (ctypes.c_int, []),
    "Disconnect": (ctypes.c_int, []),
    "RegisterKeyCallBackFunction": (None, [KEY_CALLBACK]),
    "RegisterSystemAlarmCallBackFunction": (None, [ALARM_CALLBACK]),
    "Get_DLL_Version": (None, [_POINTER_INT, _POINTER_INT]),
    "GetGsensorData": (ctypes.c_int, [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]),
    "SetGsensorData": (ctypes.c_int, [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]),
    "Get_BIOS_Version": (ctypes.c_bool, [ctypes.c_char_p, ctypes.c_uint]),
    "Get_BIOS_Version_W": (ctypes.c_bool, [ctypes.c_wchar_p, ctypes.c_uint]),
}


def library_name() -> str:
    """The file to load: VRX4620_LIBRARY when set, else the platform's name for the library."""
    return os.environ.get("VRX4620_LIBRARY") or ("VRX4620.dll" if sys.platform == "win32" else "libVRX4620.so.1")


@functools.cache
def library() -> ctypes.CDLL:
    """The loaded library with every export's prototype, loaded at the first call."""
    lib = ctypes.CDLL(library_name())
    for name, (inputs, outputs) in SIGNATURES.items():
        function = getattr(lib, name)
        function.restype = ctypes.c_int
        function.argtypes = [ctypes.c_int] * inputs + [_POINTER_INT] * outputs
    for name, (restype, argtypes) in _OTHER_PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib
