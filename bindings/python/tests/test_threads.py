"""Several threads share one board: each request gets its own answer."""
import queue
from concurrent.futures import ThreadPoolExecutor

from conftest import SimulatedBoard
from vrx4620 import Alarm, Board


def test_threads_at_once_each_get_their_answers(sim: SimulatedBoard, board: Board) -> None:
    board.set_fan_value(10, 20, 30)
    board.set_wwan_control(1, 0, 1)
    alarms: queue.Queue[Alarm] = queue.Queue()
    board.on_alarm(lambda alarm: alarms.put(alarm) if board.get_bl_version() == 2 else None)
    reads = [
        (board.get_mcu_version, 5),
        (board.get_hw_version, 2),
        (lambda: tuple(board.get_fan_value()), (10, 20, 30)),
        (lambda: tuple(board.get_wwan_status()), (1, 0, 1)),
    ]

    def run(index: int) -> int:
        read, expected = reads[index % len(reads)]
        for _ in range(25):
            assert read() == expected
        return index

    with ThreadPoolExecutor(max_workers=8) as pool:
        done = [pool.submit(run, index) for index in range(8)]
        for code in (1, 2, 4):
            sim.command(f"alarm {code}")
        assert sorted(future.result(timeout=120) for future in done) == list(range(8))
    assert sorted(alarms.get(timeout=20).value for _ in range(3)) == [1, 2, 4]
