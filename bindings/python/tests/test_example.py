"""The example program reads every value and prints events; run by the Python
that VRX4620_EXAMPLE_PYTHON names (that of a virtual environment with the
package installed), else by this one with the package's source."""
import os
import subprocess
import sys
from pathlib import Path

from conftest import SimulatedBoard

PACKAGE = Path(__file__).resolve().parents[1]


def test_the_example_reads_every_value_and_prints_events(sim: SimulatedBoard, tmp_path: Path) -> None:
    python = os.environ.get("VRX4620_EXAMPLE_PYTHON")
    environment = dict(os.environ)
    if python is None:
        python = sys.executable
        environment["PYTHONPATH"] = str(PACKAGE)
    example = subprocess.Popen([python, str(PACKAGE / "examples" / "board_status.py"), sim.port], cwd=tmp_path,
                               env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert example.stdout is not None and example.stdin is not None
    lines: list[str] = []
    while not (line := example.stdout.readline()).startswith("events follow"):
        assert line, f"the example ended early: {lines}"
        lines.append(line.rstrip("\n"))
    assert "mcu_version: 5" in lines and any(line.startswith("wwan_status: WWANStatus(wwan1=") for line in lines)
    assert len([line for line in lines if not line.startswith("supply voltage")]) == 29  # every read
    sim.command("alarm 0x02")
    assert example.stdout.readline() == "alarm: <Alarm.LOW_VOLTAGE: 2>\n"
    sim.command("key")
    assert example.stdout.readline() == "sleep key\n"
    example.stdin.close()
    assert example.wait(timeout=30) == 0
