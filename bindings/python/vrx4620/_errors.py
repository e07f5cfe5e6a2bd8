"""The library's result codes as exceptions: every result other than DEV_OK raises."""

DEV_OK = 1
DEV_ERR_BAD_RESPONSE = 0
DEV_ERR_NOT_CONNECTED = -1
DEV_ERR_WRITE_FAILED = -2
DEV_ERR_TIMEOUT = -4
DEV_ERR_THREAD_START = -5
DEV_ERR_ARGUMENT_RANGE = -6
DEV_ERR_NULL_POINTER = -13

CODE_NAMES = {
    DEV_OK: "DEV_OK",
    DEV_ERR_BAD_RESPONSE: "DEV_ERR_BAD_RESPONSE",
    DEV_ERR_NOT_CONNECTED: "DEV_ERR_NOT_CONNECTED",
    DEV_ERR_WRITE_FAILED: "DEV_ERR_WRITE_FAILED",
    DEV_ERR_TIMEOUT: "DEV_ERR_TIMEOUT",
    DEV_ERR_THREAD_START: "DEV_ERR_THREAD_START",
    DEV_ERR_ARGUMENT_RANGE: "DEV_ERR_ARGUMENT_RANGE",
    DEV_ERR_NULL_POINTER: "DEV_ERR_NULL_POINTER",
}


def code_name(code: int) -> str:
    """The name of a result code; a refused write's status byte is "MCU_STATUS_<n>"."""
    return CODE_NAMES.get(code, f"MCU_STATUS_{code}" if 2 <= code <= 255 else f"UNKNOWN_{code}")


class Error(Exception):
    """A library call that did not return DEV_OK.

    Attributes:
        code: the result code (DEV_ERR_BAD_RESPONSE 0, the MCU's status byte 2 to 255,
            or a negative DEV_ERR_* code).
        name: the code's name, e.g. "DEV_ERR_TIMEOUT".
        function: the library function that returned it, e.g. "GetSupplyVoltage".
    """

    def __init__(self, function: str, code: int) -> None:
        self.function = function
        self.code = code
        self.name = code_name(code)
        super().__init__(f"{function} failed: {self.name} ({code})")


class NotConnectedError(Error):
    """DEV_ERR_NOT_CONNECTED: the link is not open (or the port could not be opened)."""


class ResponseTimeoutError(Error, TimeoutError):
    """DEV_ERR_TIMEOUT: the MCU did not answer within 1000 ms."""


class ArgumentError(Error, ValueError):
    """DEV_ERR_ARGUMENT_RANGE: an argument lies outside its range; nothing was sent."""


class BadResponseError(Error):
    """DEV_ERR_BAD_RESPONSE: the MCU answered with a response of the wrong shape, or status 0."""


class RefusedError(Error):
    """The MCU refused a write with its status byte (2 to 255), kept in .status."""

    @property
    def status(self) -> int:
        return self.code


_CLASSES: dict[int, type[Error]] = {
    DEV_ERR_NOT_CONNECTED: NotConnectedError,
    DEV_ERR_TIMEOUT: ResponseTimeoutError,
    DEV_ERR_ARGUMENT_RANGE: ArgumentError,
    DEV_ERR_BAD_RESPONSE: BadResponseError,
}


def check(function: str, code: int) -> None:
    """Raises the Error for `code` unless it is DEV_OK."""
    if code == DEV_OK:
        return
    kind = _CLASSES.get(code, RefusedError if 2 <= code <= 255 else Error)
    raise kind(function, code)
