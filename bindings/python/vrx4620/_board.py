"""The board: the link's lifetime, the command methods and the two events."""
import ctypes
import os
import threading
from collections.abc import Callable
from types import TracebackType

from ._commands import Commands
from ._enums import Alarm
from ._errors import check
from ._library import ALARM_CALLBACK, KEY_CALLBACK, library

KeyHandler = Callable[[], object]
AlarmHandler = Callable[[Alarm], object]

# The library keeps one registration of each kind for the whole process and may
# still call a function after it was unregistered (a callback thread already
# under way), so it is handed two thunks that live as long as the module and
# look up the Python handler at each call.
_handlers_lock = threading.Lock()
_handlers: dict[str, Callable[..., object] | None] = {"sleep key": None, "alarm": None}


def _run(kind: str, *args: object) -> None:
    handler = _handlers[kind]
    if handler is None:
        return
    try:
        handler(*args)
    except BaseException as error:
        # ctypes hands an exception leaving a callback to sys.unraisablehook
        # (printed by default) and the library's event thread goes on.
        error.add_note(f"raised by the vrx4620 {kind} handler {handler!r}")
        raise


def _dispatch_key() -> None:
    _run("sleep key")


def _dispatch_alarm(code: int) -> None:
    _run("alarm", Alarm(code))


# Each kind's registering export, its thunk, and the null pointer that unregisters.
_REGISTRATIONS = {
    "sleep key": ("RegisterKeyCallBackFunction", KEY_CALLBACK(_dispatch_key), KEY_CALLBACK(0)),
    "alarm": ("RegisterSystemAlarmCallBackFunction", ALARM_CALLBACK(_dispatch_alarm), ALARM_CALLBACK(0)),
}


class Board(Commands):
    """The VRX4620 board's MCU, over the serial link the library opens.

    Use it as a context manager: the link is opened on entry (Connect) and closed
    on exit (Disconnect), and the handlers it registered are unregistered::

        with vrx4620.Board() as board:
            print(board.get_supply_voltage() / 1000, "V")

    Every command method sends one request and waits for its answer, at most
    1000 ms; methods may be called from several threads (the library runs one
    request at a time) and from the event handlers. Any result other than
    success raises an Error subclass.

    Args:
        port: the serial device to open, e.g. "/dev/ttyS4" (on Linux it sets
            VRX4620_PORT for this process before connecting); None keeps
            VRX4620_PORT, else the library's default port.
    """

    def __init__(self, port: str | None = None) -> None:
        self.port = port
        self._registered: set[str] = set()

    def __enter__(self) -> "Board":
        self.connect()
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        self.close()

    def connect(self) -> None:
        """Opens the link; raises NotConnectedError when the port cannot be opened."""
        if self.port is not None:
            os.environ["VRX4620_PORT"] = self.port
        check("Connect", library().Connect())

    def close(self) -> None:
        """Unregisters this board's handlers and closes the link (no request may be in progress)."""
        for kind in list(self._registered):
            self._register(kind, None)
        library().Disconnect()

    def on_sleep_key(self, handler: KeyHandler | None) -> None:
        """Calls `handler()` at each press of the sleep key; None unregisters.

        The handler runs on a thread of the library's, one per event, and may call
        the board's methods. An exception it raises goes to sys.unraisablehook.
        """
        self._register("sleep key", handler)

    def on_alarm(self, handler: AlarmHandler | None) -> None:
        """Calls `handler(alarm)` at each system alarm, with its Alarm bits; None unregisters.

        The handler runs on a thread of the library's, one per event, and may call
        the board's methods. An exception it raises goes to sys.unraisablehook.
        """
        self._register("alarm", handler)

    def _register(self, kind: str, handler: Callable[..., object] | None) -> None:
        export, thunk, null = _REGISTRATIONS[kind]
        with _handlers_lock:
            _handlers[kind] = handler
            getattr(library(), export)(null if handler is None else thunk)
            if handler is None:
                self._registered.discard(kind)
            else:
                self._registered.add(kind)


def dll_version() -> tuple[int, int]:
    """The library's version as (major, minor), e.g. (1, 1); needs no link."""
    major, minor = ctypes.c_int(), ctypes.c_int()
    library().Get_DLL_Version(ctypes.byref(major), ctypes.byref(minor))
    return major.value, minor.value


# The library holds a BIOS version of at most 999 characters.
_BIOS_VERSION_CHARS = 1000


def bios_version() -> str | None:
    """The host's BIOS version from its SMBIOS table, or None when it cannot be read.

    Needs no link. On Linux the table is VRX4620_SMBIOS_PATH, else the firmware's
    (readable by root), else /sys/class/dmi/id/bios_version. Call it from one
    thread at a time: the library reads the table into one shared buffer.
    """
    buffer = ctypes.create_unicode_buffer(_BIOS_VERSION_CHARS)
    if not library().Get_BIOS_Version_W(buffer, _BIOS_VERSION_CHARS):
        return None
    return buffer.value
