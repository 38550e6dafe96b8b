"""A stand-in for the desktop's notification server on the test's private session bus.

It owns org.freedesktop.Notifications, answers GetCapabilities, GetServerInformation, Notify
(numbering notifications from 1) and CloseNotification, and records every call with what it
carried. The test asks it to emit ActionInvoked (a user's click) and NotificationClosed as the
owner of the name, or to forge ActionInvoked from a second connection that does not own it. Given
a source of activation tokens (the Wayland session's), a click first sends ActivationToken with a
token of the compositor's, as the servers of Wayland desktops do.

The server runs in a child process with its own GLib main loop (python3-dbus serves on the
default main context only). It talks to the test over its standard streams, one JSON object a
line: events out ("ready", "call", "done"), requests in.
"""

import json
import subprocess
import sys
import threading
from pathlib import Path
from typing import Any, Callable

from harness import processes
from harness.record import Record

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"
DEFAULT_CAPABILITIES = ("body", "actions")
CLOSED_BY_USER = 2


class NotificationServer:
    def __init__(self, process: subprocess.Popen, activation_token: Callable[[], str] | None = None):
        self._process = process
        self._activation_token = activation_token
        self.calls: Record[dict[str, Any]] = Record("the notification server's calls")
        self._done: Record[int] = Record("the notification server's finished requests")
        self._requests = 0
        self._lock = threading.Lock()
        self._ready = threading.Event()
        threading.Thread(target=self._read_events, daemon=True).start()

    @classmethod
    def start(cls, bus_address: str, capabilities=DEFAULT_CAPABILITIES, timeout: float = 10,
              activation_token: Callable[[], str] | None = None) -> "NotificationServer":
        """Starts the server on the bus and waits until it owns the name."""
        process = processes.start(
            [sys.executable, "-m", __name__, bus_address, json.dumps(None if capabilities is None else list(capabilities))],
            cwd=Path(__file__).parent.parent, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
        )
        server = cls(process, activation_token)
        if not server._ready.wait(timeout):
            server.stop()
            raise RuntimeError(f"the notification server did not own {NAME} within {timeout} s")
        return server

    def notifications(self) -> list[dict[str, Any]]:
        """Every Notify call so far, oldest first: app_name, replaces_id, icon, summary, body,
        actions, hints, expire_timeout, the sender's unique name and the id it was given."""
        return [call for call in self.calls.items() if call["method"] == "Notify"]

    def wait_for_notify(self, match: Callable[[dict[str, Any]], bool] = lambda _: True, *,
                        timeout: float = 10, since: int = 0) -> dict[str, Any]:
        """The first Notify call (from index `since` of `calls`) that satisfies `match`."""
        return self.calls.wait_for(lambda call: call["method"] == "Notify" and match(call), timeout, since)

    def click(self, notification: int, action: str = "default") -> None:
        """Emits ActionInvoked as the owner of the name, as when the user clicks the notification
        (after ActivationToken, with a source of tokens)."""
        token = self._activation_token() if self._activation_token else None
        self._request("click", id=notification, action=action, token=token)

    def close(self, notification: int, reason: int = CLOSED_BY_USER) -> None:
        self._request("close", id=notification, reason=reason)

    def forge_click(self, notification: int, program: str, *, broadcast: bool, action: str = "default") -> None:
        """Emits ActionInvoked for the id from another connection on the bus, one that does not
        own the name: broadcast, or addressed to `program` (a unique bus name) alone. Returns once
        `program` has answered a ping sent after the signal, so it has received the signal."""
        self._request("forge", id=notification, action=action, program=program, broadcast=broadcast)

    def stop(self) -> None:
        processes.stop(self._process)

    def _request(self, kind: str, timeout: float = 10, **details) -> None:
        with self._lock:
            self._requests += 1
            number = self._requests
            self._process.stdin.write(json.dumps({"request": number, "kind": kind, **details}) + "\n")
            self._process.stdin.flush()
        self._done.wait_for(lambda done: done == number, timeout)

    def _read_events(self) -> None:
        for line in self._process.stdout:
            event = json.loads(line)
            if event["event"] == "ready":
                self._ready.set()
            elif event["event"] == "call":
                self.calls.append(event["call"])
            elif event["event"] == "done":
                self._done.append(event["request"])


def _serve(bus_address: str, capabilities: list[str]) -> None:
    """The child process: serves until its standard input closes."""
    import dbus
    import dbus.lowlevel
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    bus = dbus.bus.BusConnection(bus_address)

    def tell(event: str, **details) -> None:
        print(json.dumps({"event": event, **details}), flush=True)

    def plain(value):
        # D-Bus values as JSON: containers by their Python kind, everything else by its value.
        if isinstance(value, dict):
            return {str(key): plain(item) for key, item in value.items()}
        if isinstance(value, (list, tuple)):
            return [plain(item) for item in value]
        if isinstance(value, (dbus.Boolean, bool)):
            return bool(value)
        if isinstance(value, int):
            return int(value)
        if isinstance(value, float):
            return float(value)
        return str(value)

    class Server(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, PATH)
            self.last_id = 0

        @dbus.service.method(INTERFACE, in_signature="", out_signature="as", sender_keyword="sender")
        def GetCapabilities(self, sender=None):
            tell("call", call={"method": "GetCapabilities", "sender": str(sender)})
            if capabilities is None:  # a minimal server that only shows notifications
                raise dbus.exceptions.DBusException("GetCapabilities is not implemented",
                                                    name="org.freedesktop.DBus.Error.UnknownMethod")
            return dbus.Array(capabilities, signature="s")

        @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
        def GetServerInformation(self):
            tell("call", call={"method": "GetServerInformation"})
            return ("quorbit-e2e-notifications", "Quorbit tests", "1.0", "1.2")

        @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender")
        def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, expire_timeout, sender=None):
            self.last_id += 1
            tell("call", call={
                "method": "Notify", "id": self.last_id, "sender": str(sender), "app_name": str(app_name),
                "replaces_id": int(replaces_id), "icon": str(icon), "summary": str(summary), "body": str(body),
                "actions": plain(actions), "hints": plain(hints), "expire_timeout": int(expire_timeout),
            })
            return dbus.UInt32(self.last_id)

        @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
        def CloseNotification(self, notification):
            tell("call", call={"method": "CloseNotification", "id": int(notification)})
            self.NotificationClosed(notification, 3)  # closed by a call to CloseNotification

        @dbus.service.signal(INTERFACE, signature="us")
        def ActionInvoked(self, notification, action):
            pass

        @dbus.service.signal(INTERFACE, signature="uu")
        def NotificationClosed(self, notification, reason):
            pass

        @dbus.service.signal(INTERFACE, signature="us")
        def ActivationToken(self, notification, token):
            pass

    server = Server()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    forger = dbus.bus.BusConnection(bus_address)

    def forge(request: dict) -> None:
        signal = dbus.lowlevel.SignalMessage(PATH, INTERFACE, "ActionInvoked")
        signal.append(dbus.UInt32(request["id"]), request["action"], signature="us")
        if not request["broadcast"]:
            signal.set_destination(request["program"])
        forger.send_message(signal)
        # Messages from one connection reach another in order: once the ping is answered, the
        # signal has arrived.
        forger.call_blocking(request["program"], "/", "org.freedesktop.DBus.Peer", "Ping", "", ())

    def on_request(source, condition) -> bool:
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        request = json.loads(line)
        if request["kind"] == "click":
            if request["token"] is not None:
                server.ActivationToken(dbus.UInt32(request["id"]), request["token"])
            server.ActionInvoked(dbus.UInt32(request["id"]), request["action"])
        elif request["kind"] == "close":
            server.NotificationClosed(dbus.UInt32(request["id"]), dbus.UInt32(request["reason"]))
        elif request["kind"] == "forge":
            forge(request)
        bus.flush()
        tell("done", request=request["request"])
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_request)
    tell("ready", owner=bus.get_unique_name(), name_held=name.get_name())
    loop.run()


if __name__ == "__main__":
    _serve(sys.argv[1], json.loads(sys.argv[2]))
