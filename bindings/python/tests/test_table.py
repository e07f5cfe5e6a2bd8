"""The export table that the bindings are generated from says what the library's
header and command table say: every command export, its parameters in order,
and each input's range; and, where they overlap, what the board's vocabulary
says (the build's vocabulary.json)."""
import json
import re
import subprocess
import sys
import tomllib
from collections.abc import Callable
from typing import Any

import pytest

import generate
import vrx4620
from conftest import BUILD, ROOT

LIBRARY_SOURCE = ROOT / "DLL_source" / "VRX4620"
TABLE: dict[str, Any] = tomllib.loads((ROOT / "bindings" / "exports.toml").read_text())
COMMANDS: list[dict[str, Any]] = TABLE["commands"]


def header_declarations() -> list[tuple[str, str, str]]:
    """Each export of VRX4620.h: its result type, name and parameter list."""
    text = (LIBRARY_SOURCE / "VRX4620.h").read_text()
    return re.findall(r"VRX4620_API\s+(\w+)\s+(\w+)\(([^)]*)\);", text)


def header_exports() -> dict[str, list[str]]:
    """Each export of VRX4620.h with its parameters' declarations."""
    return {name: [p.strip() for p in params.split(",") if p.strip() not in ("", "void")]
            for _, name, params in header_declarations()}


def command_table_ranges() -> dict[str, list[tuple[int, int]]]:
    """The (min, max) of each input that the library's command table checks."""
    text = (LIBRARY_SOURCE / "command_table.h").read_text()
    rows = re.findall(r"X\((\w+), (.*?)\)\s*\\\n", text)
    flag = (0, 1)
    return {name: [(int(a), int(b)) if a else flag for a, b in re.findall(r"In\((-?\d+), (-?\d+)|Flag\(", row)]
            for name, row in rows}


def test_the_table_holds_every_command_export_of_the_header_in_its_order() -> None:
    declarations = header_declarations()
    assert len(declarations) == 59
    commands = [name for result, name, _ in declarations if result == "int" and name not in ("Connect", "Disconnect")]
    assert [c["name"] for c in COMMANDS] == commands
    assert len(commands) == 52


def test_the_library_exports_what_the_header_declares() -> None:
    """exports.txt, from which the build makes the version script and the .def file."""
    listed = [line for line in (LIBRARY_SOURCE / "exports.txt").read_text().splitlines()
              if line and not line.startswith("#")]
    assert listed == [name for _, name, _ in header_declarations()]


def test_the_alarm_bits_are_those_of_the_header() -> None:
    text = (LIBRARY_SOURCE / "VRX4620.h").read_text()
    header = {name: int(value, 16) for name, value in re.findall(r"#define VRX4620_ALARM_(\w+) (0x[0-9A-Fa-f]+)", text)}
    assert {name: value for name, value, _ in TABLE["enums"]["Alarm"]["values"]} == header


@pytest.mark.parametrize("command", [c for c in COMMANDS if "shape" not in c], ids=lambda c: str(c["name"]))
def test_parameters_follow_the_header(command: dict[str, Any]) -> None:
    params = header_exports()[command["name"]]
    expected = [f"int {v['name']}" for v in command.get("inputs", [])] + \
        [f"int *{v['name']}" for v in command.get("outputs", [])]
    assert params == expected


@pytest.mark.parametrize("command", [c for c in COMMANDS if c["name"].startswith("Set") and "shape" not in c],
                         ids=lambda c: str(c["name"]))
def test_input_ranges_are_those_the_library_checks(command: dict[str, Any]) -> None:
    ranges = [(v["min"], v["max"]) for v in command["inputs"]]
    assert ranges == command_table_ranges()[command["name"]]


def test_board_has_a_method_for_every_command_export() -> None:
    expected = {"GetMCUVersion": "get_mcu_version", "SetWWANControl": "set_wwan_control",
                "GetWiFiStatus": "get_wifi_status", "GetGsensorData": "get_gsensor_data",
                "GetExternal12VStatus": "get_external_12v_status", "GetFanRPM": "get_fan_rpm"}
    for export, method in expected.items():
        assert callable(getattr(vrx4620.Board, method)), export
    commands = [name for name in vars(vrx4620.Board.__mro__[1]) if not name.startswith("_")]
    assert len(commands) == 52


def test_generated_files_are_current() -> None:
    generator = ROOT / "bindings" / "generate.py"
    assert subprocess.run([sys.executable, str(generator), "--check"]).returncode == 0


VOCABULARY_FILE = BUILD / "DLL_source" / "vocabulary" / "vocabulary.json"


def vocabulary_mismatches(change: Callable[[dict[str, Any]], None]) -> list[str]:
    """What the table's check against the board's vocabulary finds once `change` altered the vocabulary."""
    vocabulary: dict[str, Any] = json.loads(VOCABULARY_FILE.read_text())
    change(vocabulary)
    enums, commands = generate.load_table()
    return generate.vocabulary_mismatches(enums, commands, generate.PYTHON_ERRORS.read_text(), vocabulary)


def test_the_table_says_what_the_vocabulary_says() -> None:
    assert vocabulary_mismatches(lambda vocabulary: None) == []


@pytest.mark.parametrize("change, named", [
    (lambda v: v["alarm_bits"][1].update(bit=0x40), "enums.Alarm bits"),
    (lambda v: v["result_codes"].update(DEV_ERR_TIMEOUT=-3), "the result codes of python/vrx4620/_errors.py"),
    (lambda v: v["power_off_timers"][7].update(name="17 hours"), "enums.PowerOffDelay"),
    (lambda v: v["low_battery_decivolts"][0].__setitem__(1, 100), "enums.BatteryThresholds"),
    (lambda v: v["setting_fields"]["wwan"].__setitem__(1, "wwan_wake1"), "SetWWANControl's value names"),
    (lambda v: v["gsensor"].update(max_read_count=64), "GetGsensorData's largest count"),
])
def test_a_difference_from_the_vocabulary_is_named(change: Callable[[dict[str, Any]], None], named: str) -> None:
    found = vocabulary_mismatches(change)
    assert any(mismatch.startswith(named + ": exports.toml has") for mismatch in found), found
