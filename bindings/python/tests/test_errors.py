"""Each kind of failure raises its own exception, with the library's result code."""
from collections.abc import Iterator

import pytest

import vrx4620
from conftest import SimulatedBoard
from fake_mcu import FakeMcu
from vrx4620 import Board


def test_a_board_not_connected_raises_not_connected() -> None:
    with pytest.raises(vrx4620.NotConnectedError) as raised:
        Board().get_mcu_version()
    assert (raised.value.code, raised.value.name, raised.value.function) == (-1, "DEV_ERR_NOT_CONNECTED", "GetMCUVersion")


def test_a_closed_board_raises_not_connected_before_checking_arguments(sim: SimulatedBoard) -> None:
    with Board(sim.port) as board:
        board.get_mcu_version()
    with pytest.raises(vrx4620.NotConnectedError):
        board.set_watchdog_timer(2)


def test_a_port_that_cannot_be_opened_fails_the_connect(tmp_path: pytest.TempPathFactory) -> None:
    with pytest.raises(vrx4620.NotConnectedError) as raised:
        with Board(f"{tmp_path}/no-such-port"):
            pass
    assert raised.value.function == "Connect"


@pytest.mark.parametrize("call", [
    lambda b: b.set_watchdog_timer(2),
    lambda b: b.set_watchdog_timer(timeout_seconds=256),
    lambda b: b.set_fan_value(0, 101, 0),
    lambda b: b.set_delay_time_option(0, 2, 0, 0),
    lambda b: b.set_rtc_timer(24, 0, 0),
    lambda b: b.set_fan_value(2**40, 0, 0),
    lambda b: b.get_gsensor_data(58),
    lambda b: b.get_gsensor_data(0, 128),
    lambda b: b.set_gsensor_data(0, b"\x00"),
    lambda b: b.set_gsensor_data(1, bytes(65)),
], ids=["timeout-low", "timeout-high-by-name", "fan", "delay-enable", "hour", "beyond-c-int", "register",
        "count", "write-register-0", "write-65-bytes"])
def test_an_argument_out_of_range_raises_argument_error(board: Board, call: "object") -> None:
    with pytest.raises(vrx4620.ArgumentError) as raised:
        call(board)  # type: ignore[operator]
    assert isinstance(raised.value, ValueError)
    assert (raised.value.code, raised.value.name) == (-6, "DEV_ERR_ARGUMENT_RANGE")


def test_a_silent_board_raises_a_timeout(sim: SimulatedBoard, board: Board) -> None:
    sim.freeze()
    with pytest.raises(vrx4620.ResponseTimeoutError) as raised:
        board.get_supply_voltage()
    assert isinstance(raised.value, TimeoutError) and raised.value.code == -4
    sim.thaw()
    board.get_mcu_version()


def test_a_write_the_board_refuses_raises_refused_with_its_status(board: Board) -> None:
    # Register 1 of the accelerometer is reserved: the board refuses it with status 2.
    with pytest.raises(vrx4620.RefusedError) as raised:
        board.set_gsensor_data(1, b"\x00")
    assert (raised.value.status, raised.value.code, raised.value.name) == (2, 2, "MCU_STATUS_2")


def odd_answers(kind: int, code: int, payload: bytes) -> bytes:
    """Reads get one byte too many; writes of the fan mode get status 0, of the LEDs 0x7F."""
    if kind == 2:
        return b"\x05\x00"
    return {0x43: b"\x00", 0x33: b"\x7f"}.get(code, b"\x01")


@pytest.fixture
def odd_board() -> Iterator[Board]:
    mcu = FakeMcu(odd_answers)
    with Board(mcu.port) as board:
        yield board
    mcu.close()


def test_answers_of_the_wrong_shape_raise_bad_response(odd_board: Board) -> None:
    with pytest.raises(vrx4620.BadResponseError) as raised:
        odd_board.get_mcu_version()
    assert (raised.value.code, raised.value.name) == (0, "DEV_ERR_BAD_RESPONSE")
    with pytest.raises(vrx4620.BadResponseError):
        odd_board.set_fan_mode(vrx4620.FanMode.SMART)


def test_any_status_byte_but_one_raises(odd_board: Board) -> None:
    with pytest.raises(vrx4620.RefusedError) as raised:
        odd_board.set_program_led_control(0, 0, 0, 0, 0)
    assert raised.value.status == 0x7F
    odd_board.set_bt_control(1)  # status 1: no exception


def test_every_error_is_a_vrx4620_error() -> None:
    for kind in (vrx4620.NotConnectedError, vrx4620.ResponseTimeoutError, vrx4620.ArgumentError,
                 vrx4620.BadResponseError, vrx4620.RefusedError):
        assert issubclass(kind, vrx4620.Error)
