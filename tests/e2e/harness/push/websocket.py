"""The server side of a web socket (RFC 6455) on a connection whose upgrade request has been read:
the handshake answer, then text, ping, pong and close frames. Frames from the client must be
masked; the server's are not. No extension and no subprotocol is accepted.

One TLS connection must not be read and written from two threads at once, so everything that
touches the socket happens on the thread that runs `serve`; other threads queue what they send
and wake that thread through a socket pair.
"""

import base64
import hashlib
import select
import socket
import ssl
import struct
import threading
import time
from collections import deque
from enum import IntEnum
from typing import Callable, Mapping

HANDSHAKE_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
# A text message larger than this ends the connection (1009): the push protocol's are tiny.
MESSAGE_LIMIT = 1 << 20
CLOSE_WAIT = 2.0  # how long a close we started waits for the client's answer


class Opcode(IntEnum):
    CONTINUATION = 0x0
    TEXT = 0x1
    BINARY = 0x2
    CLOSE = 0x8
    PING = 0x9
    PONG = 0xA


class CloseCode(IntEnum):
    NORMAL = 1000
    GOING_AWAY = 1001
    PROTOCOL_ERROR = 1002
    UNSUPPORTED_DATA = 1003
    INVALID_PAYLOAD = 1007
    TOO_BIG = 1009


def accept_key(key: str) -> str:
    return base64.b64encode(hashlib.sha1((key + HANDSHAKE_GUID).encode()).digest()).decode()


def handshake_fault(method: str, headers: Mapping[str, str]) -> str | None:
    """Why an upgrade request is not a valid web socket opening handshake, or None if it is."""
    def header(name: str) -> str:
        return next((value for key, value in headers.items() if key.lower() == name), "")

    if method != "GET":
        return f"method {method}"
    if header("upgrade").lower() != "websocket":
        return "no Upgrade: websocket"
    if "upgrade" not in [token.strip().lower() for token in header("connection").split(",")]:
        return "no Connection: Upgrade"
    if header("sec-websocket-version") != "13":
        return "Sec-WebSocket-Version is not 13"
    try:
        if len(base64.b64decode(header("sec-websocket-key"), validate=True)) != 16:
            return "Sec-WebSocket-Key is not 16 bytes"
    except ValueError:
        return "Sec-WebSocket-Key is not base64"
    return None


def frame(opcode: Opcode, payload: bytes) -> bytes:
    """One unfragmented, unmasked frame, as a server sends it."""
    length = len(payload)
    if length < 126:
        header = struct.pack("!BB", 0x80 | opcode, length)
    elif length < 1 << 16:
        header = struct.pack("!BBH", 0x80 | opcode, 126, length)
    else:
        header = struct.pack("!BBQ", 0x80 | opcode, 127, length)
    return header + payload


def close_payload(code: int, reason: str = "") -> bytes:
    return struct.pack("!H", code) + reason.encode()[:123]


class ProtocolFault(Exception):
    def __init__(self, code: CloseCode, reason: str):
        super().__init__(reason)
        self.code, self.reason = code, reason


class WebSocket:
    """One open web socket on `connection` (after the 101 answer has been sent)."""

    def __init__(self, connection: socket.socket):
        self._connection = connection
        self._outgoing: deque[bytes] = deque()
        self._lock = threading.Lock()
        self._wake_reader, self._wake_writer = socket.socketpair()
        self._close_sent = False
        self._close_received = False
        self._closing_since: float | None = None
        self.pongs = threading.Condition()
        self.pongs_received: list[bytes] = []
        self.close_code: int | None = None  # what the client's close frame said

    # --- from any thread

    def send_text(self, text: str) -> bool:
        """Queues a text message; False once the socket is closing."""
        return self._queue(frame(Opcode.TEXT, text.encode()))

    def ping(self, payload: bytes = b"") -> bool:
        return self._queue(frame(Opcode.PING, payload[:125]))

    def close(self, code: int = CloseCode.NORMAL, reason: str = "") -> None:
        """Starts the closing handshake; `serve` returns once the client answered (or gave up)."""
        with self._lock:
            if self._close_sent:
                return
            self._close_sent = True
            self._outgoing.append(frame(Opcode.CLOSE, close_payload(code, reason)))
        self._wake()

    # --- on the connection's thread

    def serve(self, on_text: Callable[[str], None]) -> None:
        """Reads and writes until the connection is closed. `on_text` gets each text message."""
        connection = self._connection
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection.setblocking(False)
        received = bytearray()
        fragments: list[bytes] = []
        try:
            while not self._finished():
                self._flush()
                if not self._has_decrypted_bytes():
                    readable, _, _ = select.select([connection, self._wake_reader], [], [], self._wait_time())
                    if self._wake_reader in readable:
                        self._wake_reader.recv(4096)
                    if connection not in readable:
                        continue
                try:
                    data = connection.recv(65536)
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                    continue
                if not data:
                    return  # the client dropped the connection without a close frame
                received += data
                for final, opcode, payload in _take_frames(received):
                    self._handle(final, opcode, payload, fragments, on_text)
        except ProtocolFault as fault:
            self.close(fault.code, fault.reason)
            self._flush()
        except OSError:
            pass
        finally:
            self._wake_reader.close()
            self._wake_writer.close()

    def _handle(self, final: bool, opcode: Opcode, payload: bytes, fragments: list[bytes],
                on_text: Callable[[str], None]) -> None:
        if opcode == Opcode.PING:
            self._queue(frame(Opcode.PONG, payload), even_when_closing=True)
        elif opcode == Opcode.PONG:
            with self.pongs:
                self.pongs_received.append(payload)
                self.pongs.notify_all()
        elif opcode == Opcode.CLOSE:
            self._close_received = True
            self.close_code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
            self.close(self.close_code or CloseCode.NORMAL)  # the answer, unless we started
        elif opcode == Opcode.BINARY:
            raise ProtocolFault(CloseCode.UNSUPPORTED_DATA, "binary messages are not part of this protocol")
        elif self._close_sent:
            pass  # data after our close frame is dropped, as the protocol allows
        else:
            self._text(final, opcode, payload, fragments, on_text)

    def _text(self, final: bool, opcode: Opcode, payload: bytes, fragments: list[bytes],
              on_text: Callable[[str], None]) -> None:
        if opcode == Opcode.TEXT and fragments:
            raise ProtocolFault(CloseCode.PROTOCOL_ERROR, "new message inside a fragmented one")
        if opcode == Opcode.CONTINUATION and not fragments:
            raise ProtocolFault(CloseCode.PROTOCOL_ERROR, "continuation without a message")
        fragments.append(payload)
        if sum(map(len, fragments)) > MESSAGE_LIMIT:
            raise ProtocolFault(CloseCode.TOO_BIG, "message too big")
        if not final:
            return
        message = b"".join(fragments)
        fragments.clear()
        try:
            text = message.decode("utf-8")
        except UnicodeDecodeError:
            raise ProtocolFault(CloseCode.INVALID_PAYLOAD, "text message is not UTF-8") from None
        on_text(text)

    def _queue(self, data: bytes, even_when_closing: bool = False) -> bool:
        with self._lock:
            if self._close_sent and not even_when_closing:
                return False
            self._outgoing.append(data)
        self._wake()
        return True

    def _wake(self) -> None:
        try:
            self._wake_writer.send(b"\0")
        except OSError:
            pass  # serve has ended; nothing will be read or written any more

    def _flush(self) -> None:
        while True:
            with self._lock:
                if not self._outgoing:
                    return
                data = self._outgoing.popleft()
            # Blocking for the write only: the socket is read without blocking in serve.
            self._connection.settimeout(5)
            try:
                self._connection.sendall(data)
            finally:
                self._connection.setblocking(False)
            if data[0] & 0x0F == Opcode.CLOSE and self._closing_since is None:
                self._closing_since = time.monotonic()

    def _has_decrypted_bytes(self) -> bool:
        pending = getattr(self._connection, "pending", None)
        return bool(pending and pending())

    def _finished(self) -> bool:
        if self._close_sent and self._close_received:
            self._flush()
            return True
        return self._closing_since is not None and time.monotonic() - self._closing_since > CLOSE_WAIT

    def _wait_time(self) -> float | None:
        if self._closing_since is None:
            return None
        return max(0.0, CLOSE_WAIT - (time.monotonic() - self._closing_since))


def _take_frames(buffer: bytearray):
    """Yields (final, opcode, payload) for each whole frame at the front of `buffer`, and removes
    the frames it yields."""
    while len(buffer) >= 2:
        first, second = buffer[0], buffer[1]
        if first & 0x70:
            raise ProtocolFault(CloseCode.PROTOCOL_ERROR, "reserved bits set without an extension")
        if not second & 0x80:
            raise ProtocolFault(CloseCode.PROTOCOL_ERROR, "client frame is not masked")
        final, opcode_value, length = bool(first & 0x80), first & 0x0F, second & 0x7F
        try:
            opcode = Opcode(opcode_value)
        except ValueError:
            raise ProtocolFault(CloseCode.PROTOCOL_ERROR, f"unknown opcode {opcode_value}") from None
        offset = 2
        if length == 126:
            if len(buffer) < 4:
                return
            length, offset = struct.unpack_from("!H", buffer, 2)[0], 4
        elif length == 127:
            if len(buffer) < 10:
                return
            length, offset = struct.unpack_from("!Q", buffer, 2)[0], 10
        if opcode >= Opcode.CLOSE and (not final or length > 125):
            raise ProtocolFault(CloseCode.PROTOCOL_ERROR, "fragmented or long control frame")
        if length > MESSAGE_LIMIT:
            raise ProtocolFault(CloseCode.TOO_BIG, "frame too big")
        if len(buffer) < offset + 4 + length:
            return
        mask = buffer[offset:offset + 4]
        payload = bytes(_unmask(buffer[offset + 4:offset + 4 + length], mask))
        del buffer[:offset + 4 + length]
        yield final, opcode, payload


def _unmask(data: bytearray, mask: bytearray) -> bytes:
    # Whole-buffer XOR through big integers: far faster in Python than a loop over bytes.
    repeated = (bytes(mask) * (len(data) // 4 + 1))[:len(data)]
    return (int.from_bytes(data, "big") ^ int.from_bytes(repeated, "big")).to_bytes(len(data), "big")
