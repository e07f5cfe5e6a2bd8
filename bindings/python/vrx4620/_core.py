"""What every command method of Board shares: calling an export and checking its result."""
import ctypes
import operator
from enum import IntEnum
from typing import TypeVar

from ._errors import DEV_ERR_ARGUMENT_RANGE, ArgumentError, check
from ._library import library

E = TypeVar("E", bound=IntEnum)

_INT_MIN, _INT_MAX = -(2**31), 2**31 - 1


def as_enum(kind: type[E], value: int) -> E | int:
    """`value` as a member of `kind` when it is one, else the plain number."""
    try:
        return kind(value)
    except ValueError:
        return value


def _c_int(function: str, value: int) -> int:
    number = operator.index(value)
    if not _INT_MIN <= number <= _INT_MAX:
        raise ArgumentError(function, DEV_ERR_ARGUMENT_RANGE)
    return number


class BoardCore:
    """Calls the exports; the generated Commands class gives each its typed method."""

    def _read(self, function: str, count: int) -> tuple[int, ...]:
        outputs = [ctypes.c_int() for _ in range(count)]
        check(function, getattr(library(), function)(*(ctypes.byref(output) for output in outputs)))
        return tuple(output.value for output in outputs)

    def _write(self, function: str, *inputs: int) -> None:
        check(function, getattr(library(), function)(*(_c_int(function, value) for value in inputs)))

    def _read_registers(self, function: str, reg: int, count: int) -> bytes:
        # The library checks the count; the buffer only has to hold it.
        buffer = ctypes.create_string_buffer(max(_c_int(function, count), 0))
        check(function, getattr(library(), function)(_c_int(function, reg), buffer, count))
        return buffer.raw

    def _write_registers(self, function: str, reg: int, data: bytes) -> None:
        data = bytes(data)
        check(function, getattr(library(), function)(_c_int(function, reg), data, len(data)))
