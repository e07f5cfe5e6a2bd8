"""The sleep key and alarms reach their handlers on the library's threads; a
handler's exception is reported and the events go on."""
import gc
import queue
import sys
from typing import Any

import pytest

import vrx4620
from conftest import SimulatedBoard
from vrx4620 import Alarm, Board

WAIT = 20.0  # seconds: a guard only


def test_the_sleep_key_runs_the_key_handler(sim: SimulatedBoard, board: Board) -> None:
    presses: queue.Queue[str] = queue.Queue()
    board.on_sleep_key(lambda: presses.put("key"))
    sim.command("key")
    assert presses.get(timeout=WAIT) == "key"


def test_an_alarm_brings_its_bits_and_keeps_unknown_ones(sim: SimulatedBoard, board: Board) -> None:
    alarms: queue.Queue[Alarm] = queue.Queue()
    board.on_alarm(alarms.put)
    sim.command("alarm 0x02")
    assert alarms.get(timeout=WAIT) is Alarm.LOW_VOLTAGE
    sim.command("alarm 0x35")
    alarm = alarms.get(timeout=WAIT)
    assert Alarm.OVER_VOLTAGE in alarm and Alarm.OVER_TEMPERATURE in alarm and Alarm.FAN_ERROR in alarm
    assert alarm.value == 0x35


def test_handlers_stay_alive_through_garbage_collection(sim: SimulatedBoard, board: Board) -> None:
    seen: queue.Queue[int] = queue.Queue()

    def register() -> None:
        # Nothing but the board holds these handlers.
        board.on_alarm(lambda alarm: seen.put(alarm.value))
        board.on_sleep_key(lambda: seen.put(-1))

    register()
    for code in (1, 8, 16):
        gc.collect()
        sim.command(f"alarm {code}")
        assert seen.get(timeout=WAIT) == code
        gc.collect()
        sim.command("key")
        assert seen.get(timeout=WAIT) == -1


def test_a_handler_may_call_the_board(sim: SimulatedBoard, board: Board) -> None:
    versions: queue.Queue[int] = queue.Queue()
    board.on_alarm(lambda alarm: versions.put(board.get_mcu_version()))
    sim.command("alarm 1")
    assert versions.get(timeout=WAIT) == 5


def test_an_exception_in_a_handler_is_reported_and_events_go_on(sim: SimulatedBoard, board: Board,
                                                               monkeypatch: pytest.MonkeyPatch) -> None:
    reports: queue.Queue[Any] = queue.Queue()
    monkeypatch.setattr(sys, "unraisablehook", reports.put)
    calls: queue.Queue[Alarm] = queue.Queue()

    def fail(alarm: Alarm) -> None:
        calls.put(alarm)
        raise RuntimeError(f"handler failed on {alarm!r}")

    board.on_alarm(fail)
    sim.command("alarm 4")
    report = reports.get(timeout=WAIT)
    assert isinstance(report.exc_value, RuntimeError)
    assert any("alarm handler" in note for note in report.exc_value.__notes__)
    sim.command("alarm 8")
    assert [calls.get(timeout=WAIT), calls.get(timeout=WAIT)] == [Alarm.OVER_TEMPERATURE, Alarm.LOW_TEMPERATURE]
    assert isinstance(reports.get(timeout=WAIT).exc_value, RuntimeError)
    board.get_mcu_version()


def test_unregistered_and_closed_boards_call_nothing(sim: SimulatedBoard) -> None:
    events: queue.Queue[str] = queue.Queue()
    with Board(sim.port) as board:
        board.on_alarm(lambda alarm: events.put("alarm"))
        board.on_alarm(None)
        board.on_sleep_key(lambda: events.put("key"))
        # The board sends its events in order and the library looks at each
        # registration as the event comes: once the key is seen, the alarm
        # before it has found no handler.
        sim.command("alarm 1")
        sim.command("key")
        assert events.get(timeout=WAIT) == "key"
        assert events.empty()
    with Board(sim.port) as board:
        board.on_alarm(lambda alarm: events.put("second board's alarm"))
        sim.command("key")  # registered by the first board, which unregistered it on closing
        sim.command("alarm 2")
        assert events.get(timeout=WAIT) == "second board's alarm"
        assert events.empty()
