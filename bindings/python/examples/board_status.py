"""Reads every value of the board, then prints its events until standard input ends.
Usage: python3 board_status.py [PORT]"""
import sys

import vrx4620

with vrx4620.Board(sys.argv[1] if len(sys.argv) > 1 else None) as board:
    for name in sorted(n for n in dir(board) if n.startswith("get_") and n != "get_gsensor_data"):
        print(f"{name[4:]}: {getattr(board, name)()}")
    print(f"supply voltage: {board.get_supply_voltage() / 1000:.1f} V")
    board.on_alarm(lambda alarm: print(f"alarm: {alarm!r}", flush=True))
    board.on_sleep_key(lambda: print("sleep key", flush=True))
    print("events follow; Ctrl-D ends", flush=True)
    sys.stdin.read()
