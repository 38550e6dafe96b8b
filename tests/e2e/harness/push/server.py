"""A Pusher-protocol push server (protocol 7) for the fixture admin, as the admin's own broadcast
server behaves toward the pages: web sockets at /app/<key>, private channels authorised by
/broadcasting/auth for the signed-in user only, and events broadcast on a user's channel.

    push.broadcast(USER_ID, {"id": 1, "title": "New lead"})    # from a test
    POST /__push/broadcast {"payload": {...}, "delay": 5}       # from a page (the demo's button)

Messages on the wire are JSON objects {"event", "channel", "data"}; the server's "data" is JSON
text, as real servers send it, except for pusher:error, whose "data" is an object.
"""

import hashlib
import hmac
import itertools
import json
import random
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Callable
from urllib.parse import parse_qs

from harness.admin.server import Exchange, Request, Route
from harness.push.websocket import WebSocket, accept_key, handshake_fault
from harness.record import Record

APP_KEY = "quorbit-e2e-push-key"
APP_SECRET = "quorbit-e2e-push-secret"
USER_ID = "42"  # the signed-in user of the fixture admin
CHANNEL_PREFIX = "private-App.Models.User."
NOTIFICATION_EVENT = "AppNotificationCreated"
AUTH_PATH = "/broadcasting/auth"
BROADCAST_PATH = "/__push/broadcast"
ACTIVITY_TIMEOUT = 120  # seconds, as real servers announce it


def user_channel(user_id: str | int) -> str:
    return f"{CHANNEL_PREFIX}{user_id}"


def compact_json(value: Any) -> str:
    """JSON as Pusher servers write it: no spaces, non-ASCII characters as they are."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def signature(secret: str, socket_id: str, channel: str) -> str:
    return hmac.new(secret.encode(), f"{socket_id}:{channel}".encode(), hashlib.sha256).hexdigest()


@dataclass(frozen=True)
class Subscription:
    socket_id: str
    channel: str
    host: str  # the host the page's client connected to
    at: float = field(default_factory=time.monotonic)


@dataclass(frozen=True)
class Refusal:
    socket_id: str
    channel: str
    reason: str


@dataclass(frozen=True)
class Broadcast:
    channel: str
    event: str
    sent_at: float  # time.monotonic() just before the first socket was handed the message
    sockets: int  # how many subscribed connections it went to


class PushConnection:
    """One client of the push server: its socket id, host, channels and what it said."""

    def __init__(self, socket_id: str, host: str, web_socket: WebSocket):
        self.socket_id, self.host, self.web_socket = socket_id, host, web_socket
        self.channels: set[str] = set()
        self.received: Record[dict[str, Any]] = Record(f"messages from push client {socket_id}")
        self.closed = threading.Event()

    def send(self, event: str, data: Any, channel: str | None = None) -> bool:
        message: dict[str, Any] = {"event": event}
        if channel is not None:
            message["channel"] = channel
        message["data"] = data
        return self.web_socket.send_text(compact_json(message))

    def ping(self, timeout: float = 5) -> bool:
        """A web socket ping frame; True once the client's pong came back."""
        token = f"ping {random.getrandbits(32)}".encode()
        with self.web_socket.pongs:
            if not self.web_socket.ping(token):
                return False
            return self.web_socket.pongs.wait_for(lambda: token in self.web_socket.pongs_received, timeout)


class PushServer:
    """The push service of the fixture admin. `signed_in_user` is whose channel the authorisation
    endpoint signs for, and `signing_secret` what it signs with (a secret other than the server's
    gives signatures the server refuses); `activity_timeout` is what new connections are told
    (seconds). All three go back to their defaults on reset."""

    def __init__(self, key: str = APP_KEY, secret: str = APP_SECRET):
        self.key, self.secret = key, secret
        self.connections: Record[PushConnection] = Record("the push server's connections")
        self.subscriptions: Record[Subscription] = Record("the push server's subscriptions")
        self.refusals: Record[Refusal] = Record("the push server's refused subscriptions")
        self.broadcasts: Record[Broadcast] = Record("the push server's broadcasts")
        self._socket_numbers = itertools.count(1)
        self.reset()

    @property
    def app_path(self) -> str:
        return f"/app/{self.key}"

    def reset(self) -> None:
        """Closes every connection, forgets the records, and signs the default user in again."""
        for connection in self.connections.items():
            connection.web_socket.close(1001, "server reset")
        self.connections.clear()
        self.subscriptions.clear()
        self.refusals.clear()
        self.broadcasts.clear()
        self.signed_in_user = USER_ID
        self.signing_secret = self.secret
        self.activity_timeout = ACTIVITY_TIMEOUT

    def routes(self, any_host: str) -> dict[tuple[str, str], Route]:
        """The push service's paths, on every host (a page connects to its own host)."""
        return {
            (any_host, self.app_path): self._open_socket,
            (any_host, AUTH_PATH): self._authorize,
            (any_host, BROADCAST_PATH): self._broadcast_request,
        }

    # --- for tests

    def broadcast(self, user_id: str | int, payload: Any, event: str = NOTIFICATION_EVENT) -> Broadcast:
        """Sends `event` with `payload` (as JSON text) to every client subscribed to the user's
        private channel."""
        return self.send_to_channel(user_channel(user_id), event, payload)

    def send_to_channel(self, channel: str, event: str, payload: Any) -> Broadcast:
        data = compact_json(payload)
        sent_at = time.monotonic()
        targets = [c for c in self.connections.items() if channel in c.channels and not c.closed.is_set()]
        sockets = sum(1 for connection in targets if connection.send(event, data, channel))
        sent = Broadcast(channel, event, sent_at, sockets)
        self.broadcasts.append(sent)
        return sent

    def open_connections(self) -> list[PushConnection]:
        return [connection for connection in self.connections.items() if not connection.closed.is_set()]

    def wait_for_subscription(self, channel: str | None = None, *, timeout: float = 15,
                              since: int = 0) -> Subscription:
        return self.subscriptions.wait_for(lambda s: channel is None or s.channel == channel, timeout, since)

    def wait_for_subscribers(self, channel: str, count: int, timeout: float = 15) -> list[PushConnection]:
        """The open connections subscribed to `channel`, once there are `count` of them."""
        deadline = time.monotonic() + timeout
        while len(found := [c for c in self.open_connections() if channel in c.channels]) != count:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{len(found)} open connections subscribed to {channel}, not {count}, "
                                   f"after {timeout} s")
            time.sleep(0.05)
        return found

    # --- the protocol

    def _open_socket(self, request: Request, exchange: Exchange) -> None:
        fault = handshake_fault(request.method, request.headers)
        if fault:
            exchange.respond(400, f"not a web socket handshake: {fault}\n".encode(), {"Content-Type": "text/plain"})
            return
        exchange.send_response(101)
        exchange.send_header("Upgrade", "websocket")
        exchange.send_header("Connection", "Upgrade")
        exchange.send_header("Sec-WebSocket-Accept", accept_key(request.header("Sec-WebSocket-Key") or ""))
        exchange.end_headers()
        exchange.wfile.flush()
        exchange.close_connection = True  # the web socket owns the connection until it ends

        socket_id = f"{random.randint(100000, 999999)}.{next(self._socket_numbers)}"
        connection = PushConnection(socket_id, request.host, WebSocket(exchange.connection))
        self.connections.append(connection)
        connection.send("pusher:connection_established",
                        compact_json({"socket_id": socket_id, "activity_timeout": self.activity_timeout}))
        try:
            connection.web_socket.serve(lambda text: self._receive(connection, text))
        finally:
            connection.closed.set()

    def _receive(self, connection: PushConnection, text: str) -> None:
        try:
            message = json.loads(text)
        except ValueError:
            message = None
        if not isinstance(message, dict) or not isinstance(message.get("event"), str):
            connection.send("pusher:error", {"code": None, "message": "message is not a Pusher event"})
            return
        connection.received.append(message)
        event, data = message["event"], message.get("data")
        if isinstance(data, str):
            try:
                data = json.loads(data)
            except ValueError:
                pass
        if event == "pusher:ping":
            connection.send("pusher:pong", "{}")
        elif event == "pusher:subscribe" and isinstance(data, dict):
            self._subscribe(connection, data)
        elif event == "pusher:unsubscribe" and isinstance(data, dict):
            connection.channels.discard(str(data.get("channel")))
        # pusher:pong answers our pusher:ping; client events are not enabled for this app.

    def _subscribe(self, connection: PushConnection, data: dict[str, Any]) -> None:
        channel = str(data.get("channel") or "")
        if channel.startswith("presence-") or not channel:
            self._refuse(connection, channel, "only public and private channels are served")
            return
        if channel.startswith("private-"):
            expected = f"{self.key}:{signature(self.secret, connection.socket_id, channel)}"
            if not hmac.compare_digest(str(data.get("auth") or ""), expected):
                self._refuse(connection, channel, f"Invalid signature: expected HMAC SHA256 hex digest "
                                                  f"of {connection.socket_id}:{channel}")
                return
        connection.channels.add(channel)
        self.subscriptions.append(Subscription(connection.socket_id, channel, connection.host))
        connection.send("pusher_internal:subscription_succeeded", "{}", channel)

    def _refuse(self, connection: PushConnection, channel: str, reason: str) -> None:
        self.refusals.append(Refusal(connection.socket_id, channel, reason))
        connection.send("pusher:error", {"code": 4009, "message": reason})

    def _authorize(self, request: Request, exchange: Exchange) -> None:
        if request.method != "POST":
            exchange.respond(405, headers={"Allow": "POST"})
            return
        form = parse_qs(request.body.decode(errors="replace"))
        socket_id = (form.get("socket_id") or [""])[0]
        channel = (form.get("channel_name") or [""])[0]
        if channel != user_channel(self.signed_in_user) or not _is_socket_id(socket_id):
            _respond_json(exchange, 403, {"message": "This action is unauthorized."})
            return
        _respond_json(exchange, 200, {"auth": f"{self.key}:{signature(self.signing_secret, socket_id, channel)}"})

    def _broadcast_request(self, request: Request, exchange: Exchange) -> None:
        """POST {"payload": {...}, "user_id": optional, "delay": optional seconds}: broadcasts the
        payload on the user's channel (the signed-in user's by default), after the delay."""
        try:
            body = json.loads(request.body or b"{}")
        except ValueError:
            body = None
        if request.method != "POST" or not isinstance(body, dict) or not isinstance(body.get("payload"), dict):
            _respond_json(exchange, 400, {"message": "POST a JSON object with a \"payload\" object"})
            return
        user_id = str(body.get("user_id") or self.signed_in_user)
        delay = min(max(float(body.get("delay") or 0), 0.0), 60.0)
        _after(delay, lambda: self.broadcast(user_id, body["payload"]))
        _respond_json(exchange, 202, {"channel": user_channel(user_id), "delay": delay})


def _is_socket_id(text: str) -> bool:
    left, dot, right = text.partition(".")
    return bool(dot) and left.isdigit() and right.isdigit()


def _respond_json(exchange: Exchange, status: int, body: Any) -> None:
    exchange.respond(status, json.dumps(body).encode(), {"Content-Type": "application/json"})


def _after(delay: float, action: Callable[[], Any]) -> None:
    timer = threading.Timer(delay, action)
    timer.daemon = True
    timer.start()
