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
_key_handler: KeyHandler | None = None
_alarm_handler: AlarmHandler | None = None


def _run(kind: str, handler: Callable[..., object] | None, *args: object) -> None:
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
    _run("sleep key", _key_handler)


def _dispatch_alarm(code: int) -> None:
    _run("alarm", _alarm_handler, Alarm(code))


_on_key = KEY_CALLBACK(_dispatch_key)
_on_alarm = ALARM_CALLBACK(_dispatch_alarm)
# Null function pointers: what unregisters.
_NO_KEY = KEY_CALLBACK(0)
_NO_ALARM = ALARM_CALLBACK(0)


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
        if "key" in self._registered:
            self.on_sleep_key(None)
        if "alarm" in self._registered:
            self.on_alarm(None)
        library().Disconnect()

    def on_sleep_key(self, handler: KeyHandler | None) -> None:
        """Calls `handler()` at each press of the sleep key; None unregisters.

        The handler runs on a thread of the library's, one per event, and may call
        the board's methods. An exception it raises goes to sys.unraisablehook.
        """
        global _key_handler
        with _handlers_lock:
            _key_handler = handler
            library().RegisterKeyCallBackFunction(_NO_KEY if handler is None else _on_key)
        self._note_registration("key", handler is not None)

    def on_alarm(self, handler: AlarmHandler | None) -> None:
        """Calls `handler(alarm)` at each system alarm, with its Alarm bits; None unregisters.

        The handler runs on a thread of the library's, one per event, and may call
        the board's methods. An exception it raises goes to sys.unraisablehook.
        """
        global _alarm_handler
        with _handlers_lock:
            _alarm_handler = handler
            library().RegisterSystemAlarmCallBackFunction(_NO_ALARM if handler is None else _on_alarm)
        self._note_registration("alarm", handler is not None)

    def _note_registration(self, kind: str, registered: bool) -> None:
        if registered:
            self._registered.add(kind)
        else:
            self._registered.discard(kind)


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
