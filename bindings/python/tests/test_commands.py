"""Every command export once against the simulated board, and what it reports back."""
import tomllib
from typing import Any

import pytest

import vrx4620
from conftest import ROOT, SimulatedBoard, eventually
from generate import Command
from vrx4620 import Board, FanMode, LedColour, PowerOffDelay, PowerOnDelay, SimCard

COMMANDS: list[dict[str, Any]] = tomllib.loads((ROOT / "bindings" / "exports.toml").read_text())["commands"]


def method(board: Board, command: dict[str, Any]) -> Any:
    """The board's method for the export, named as the generator names it."""
    return getattr(board, Command(command["name"], "", "").snake)


@pytest.mark.parametrize("command", [c for c in COMMANDS if "shape" not in c], ids=lambda c: str(c["name"]))
def test_every_export_answers(board: Board, command: dict[str, Any]) -> None:
    call = method(board, command)
    if "outputs" not in command:
        # The smallest value of each input, by name.
        assert call(**{value["name"]: value["min"] for value in command["inputs"]}) is None
        return
    result = call()
    names = [value["name"] for value in command["outputs"]]
    if len(names) == 1:
        assert isinstance(result, int) and result >= 0
    else:
        assert result._fields == tuple(names)
        assert all(isinstance(value, int) and value >= 0 for value in result)


def test_identity_of_the_simulated_board(board: Board) -> None:
    assert (board.get_mcu_version(), board.get_bl_version(), board.get_hw_version()) == (5, 2, 2)
    assert vrx4620.dll_version() == (1, 1)


# (set method, arguments, get method, what the get reports afterwards)
ROUND_TRIPS = [
    ("set_fan_value", (100, 0, 50), "get_fan_value", (100, 0, 50)),
    ("set_fan_mode", (FanMode.MANUAL,), "get_fan_mode", FanMode.MANUAL),
    ("set_delay_time_option", (2, 0, 5, 1), "get_delay_time_option",
     (PowerOffDelay.MINUTES_5, PowerOnDelay.MINUTES_15, 0, 1)),
    ("set_program_led_control", (0, 1, 2, 0, 1), "get_program_led_status",
     (LedColour.OFF, LedColour.RED, LedColour.GREEN, LedColour.OFF, LedColour.RED)),
    ("set_wwan_control", (1, 0, 1), "get_wwan_status", (1, 0, 1)),
    ("set_wifi_control", (0, 1), "get_wifi_status", (0, 1)),
    ("set_sim_card_select", (SimCard.INTERNAL,), "get_sim_card_status", SimCard.INTERNAL),
    ("set_alarm_timer", (23, 59, 58), "get_alarm_timer", (23, 59, 58)),
    ("set_mdo_control", (1, 1, 0, 1), "get_mdo_status", (1, 1, 0, 1)),
    ("set_watchdog_timer", (255,), "get_watchdog_config", (0, 255)),
    ("set_startup_shutdown_option", (3,), "get_startup_shutdown_option", vrx4620.BatteryThresholds.START_12_5_STOP_11_5),
]


@pytest.mark.parametrize("setter, arguments, getter, expected", ROUND_TRIPS, ids=[r[0] for r in ROUND_TRIPS])
def test_a_set_value_reads_back(board: Board, setter: str, arguments: tuple[int, ...], getter: str,
                                expected: Any) -> None:
    getattr(board, setter)(*arguments)
    assert getattr(board, getter)() == expected


def test_enum_outputs_come_as_enums_and_named_fields(board: Board) -> None:
    board.set_delay_time_option(off_option=PowerOffDelay.HOURS_18, off_enable=1,
                                on_option=PowerOnDelay.SECONDS_10, on_enable=0)
    delay = board.get_delay_time_option()
    assert delay.off_option is PowerOffDelay.HOURS_18 and delay.on_option is PowerOnDelay.SECONDS_10
    assert (delay.off_enable, delay.on_enable) == (1, 0)
    assert isinstance(board.get_power_type(), vrx4620.PowerType)


def test_values_without_a_name_stay_numbers(sim: SimulatedBoard, board: Board) -> None:
    sim.command("power-type 7")
    eventually(board.get_power_type, 7)
    assert type(board.get_power_type()) is int


def test_supply_voltage_in_millivolts(sim: SimulatedBoard, board: Board) -> None:
    sim.command("voltage 12.5")
    eventually(board.get_supply_voltage, 12500)


def test_gsensor_registers(board: Board) -> None:
    assert board.get_gsensor_data(0) == b"\xe5"  # the accelerometer's device id
    board.set_gsensor_data(0x2D, b"\x08")
    assert board.get_gsensor_data(0x2D, 1) == b"\x08"
    assert len(board.get_gsensor_data(0x32, 6)) == 6


def test_bios_version_from_the_table_named(tmp_path: Any, monkeypatch: pytest.MonkeyPatch) -> None:
    # One BIOS information structure: formatted area of 0x18 bytes, version string 2.
    formatted = bytes([0, 0x18, 0, 0, 1, 2]) + bytes(0x18 - 6)
    table = formatted + b"Vendor\x001.02\x002026-01-01\x00\x00" + bytes([127, 4, 1, 0, 0, 0])
    (tmp_path / "smbios").write_bytes(table)
    monkeypatch.setenv("VRX4620_SMBIOS_PATH", str(tmp_path / "smbios"))
    assert vrx4620.bios_version() == "1.02"
    monkeypatch.setenv("VRX4620_SMBIOS_PATH", str(tmp_path / "missing"))
    assert vrx4620.bios_version() is None
