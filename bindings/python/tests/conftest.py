"""Fixtures: the simulated board as a process with its console on a pipe, and the
library of the build folder named by VRX4620_BUILD_DIR (default: build/)."""
import os
import signal
import subprocess
import sys
import time
from collections.abc import Callable, Iterator
from pathlib import Path

import pytest

import vrx4620

ROOT = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("VRX4620_BUILD_DIR", ROOT / "build")).resolve()

sys.path.insert(0, str(ROOT / "bindings"))  # generate.py: the table's naming rules
os.environ.setdefault("VRX4620_LIBRARY", str(BUILD / "DLL_source" / "VRX4620" / "libVRX4620.so.1"))
os.environ.setdefault("VRX4620_TRACE", os.devnull)  # the trace where the caller wants it, never the terminal


class SimulatedBoard:
    """A running vrx4620-sim: its port, and its console one line at a time."""

    def __init__(self) -> None:
        self.process = subprocess.Popen([str(BUILD / "sim" / "vrx4620-sim"), "--quiet", "--no-drift"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.process.stdout is not None
        self.port = self.process.stdout.readline().strip()
        assert self.port, "the simulated board did not start"
        self.stopped = False

    def command(self, line: str) -> None:
        assert self.process.stdin is not None
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def freeze(self) -> None:
        """Stops the process, so that every request times out; returns once it is stopped."""
        self.process.send_signal(signal.SIGSTOP)
        self.stopped = True
        _, status = os.waitpid(self.process.pid, os.WUNTRACED)
        assert os.WIFSTOPPED(status)

    def thaw(self) -> None:
        self.process.send_signal(signal.SIGCONT)
        self.stopped = False

    def close(self) -> None:
        if self.stopped:
            self.thaw()
        self.process.terminate()
        self.process.wait(timeout=30)


def eventually(read: Callable[[], object], expected: object, guard_seconds: float = 20.0) -> None:
    """Waits until `read()` gives `expected`: the board takes console commands on
    another thread than requests, so a change shows after a while."""
    deadline = time.monotonic() + guard_seconds
    while (value := read()) != expected:
        assert time.monotonic() < deadline, f"still {value!r}, not {expected!r}"
        time.sleep(0.01)


@pytest.fixture
def sim() -> Iterator[SimulatedBoard]:
    board = SimulatedBoard()
    yield board
    board.close()


@pytest.fixture
def board(sim: SimulatedBoard) -> Iterator[vrx4620.Board]:
    with vrx4620.Board(sim.port) as connected:
        yield connected
