"""An MCU that answers each request as a test tells it to, on a pseudo-terminal of
its own: for the answers the simulated board never gives (a wrong length, an odd
status byte)."""
import os
import pty
import threading
import tty
from collections.abc import Callable

START, END, ESCAPE = 0xF1, 0xF2, 0xF0


def crc8(data: bytes) -> int:
    register = 0
    for byte in data:
        register ^= byte
        for _ in range(8):
            register = ((register << 1) ^ 0x5A if register & 0x80 else register << 1) & 0xFF
    return register


def encode(message: bytes) -> bytes:
    body = bytearray()
    for byte in message + bytes([crc8(message)]):
        body += bytes([ESCAPE, byte - ESCAPE]) if ESCAPE <= byte <= 0xF3 else bytes([byte])
    return bytes([START]) + bytes(body) + bytes([END])


def decode(body: bytes) -> bytes:
    message, escaped = bytearray(), False
    for byte in body:
        if escaped:
            message.append(ESCAPE + byte)
            escaped = False
        elif byte == ESCAPE:
            escaped = True
        else:
            message.append(byte)
    return bytes(message[:-1])  # without the CRC


# Given (kind, code, payload) of a request, the payload to answer with.
Answer = Callable[[int, int, bytes], bytes]


class FakeMcu:
    def __init__(self, answer: Answer) -> None:
        self.answer = answer
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.port = os.ttyname(self.slave)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self) -> None:
        frame = bytearray()
        while True:
            try:
                chunk = os.read(self.master, 256)
            except OSError:
                return
            if not chunk:
                return
            for byte in chunk:
                if byte == START:
                    frame.clear()
                elif byte == END:
                    group, kind, code, *payload = decode(bytes(frame))
                    reply = self.answer(kind, code, bytes(payload))
                    os.write(self.master, encode(bytes([group, kind, code]) + reply))
                else:
                    frame.append(byte)

    def close(self) -> None:
        os.close(self.slave)
        os.close(self.master)
        self.thread.join(timeout=10)
