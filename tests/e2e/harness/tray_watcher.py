"""A stand-in for the desktop's status area on the test's private session bus: it owns
org.kde.StatusNotifierWatcher and records every item that registers. Stopping it makes the name
vanish, as when a panel restarts; starting another makes it appear again.

The watcher runs in a child process with its own GLib main loop and tells the test, one JSON
object a line on its standard output, when it is ready and when an item registers.

A hostile or broken one (`TrayWatcher.start(..., refusal=text, flaps=n)`) answers every
registration with an error carrying `text` and, from the first one on, gives its name up and
takes it again n times (`flapped` is set when it has). With `flaps=n` alone it takes the icon
and then flaps the same way, as a panel that keeps crashing and restarting.
"""

import json
import subprocess
import sys
import threading
from pathlib import Path
from typing import Any

from harness import processes
from harness.record import Record

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"

INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


class TrayWatcher:
    def __init__(self, process: subprocess.Popen):
        self._process = process
        self.registrations: Record[dict[str, Any]] = Record("the tray watcher's registrations")
        self._ready = threading.Event()
        self.flapped = threading.Event()
        threading.Thread(target=self._read_events, daemon=True).start()

    @classmethod
    def start(cls, bus_address: str, timeout: float = 10, refusal: str | None = None,
              flaps: int = 0) -> "TrayWatcher":
        process = processes.start([sys.executable, "-m", __name__, bus_address, json.dumps(refusal), str(flaps)],
                                  cwd=Path(__file__).parent.parent, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        watcher = cls(process)
        if not watcher._ready.wait(timeout):
            watcher.stop()
            raise RuntimeError(f"the tray watcher did not own {NAME} within {timeout} s")
        return watcher

    def wait_for_registration(self, timeout: float = 10, since: int = 0) -> dict[str, Any]:
        """{"service": the name the item gave, "sender": its unique bus name}."""
        return self.registrations.wait_for(lambda _: True, timeout, since)

    def stop(self) -> None:
        processes.stop(self._process)

    def _read_events(self) -> None:
        for line in self._process.stdout:
            event = json.loads(line)
            if event["event"] == "ready":
                self._ready.set()
            elif event["event"] == "flapped":
                self.flapped.set()
            elif event["event"] == "registered":
                self.registrations.append({"service": event["service"], "sender": event["sender"]})


def _serve(bus_address: str, refusal: str | None, flaps: int) -> None:
    from gi.repository import Gio, GLib

    loop = GLib.MainLoop()
    bus = Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    items: list[str] = []
    flapping = [False]  # from the first answer on

    def tell(event: str, **details) -> None:
        print(json.dumps({"event": event, **details}), flush=True)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem" and refusal is not None:
            invocation.return_dbus_error("org.example.Refused", refusal)
            if flaps and not flapping[0]:
                flapping[0] = True
                GLib.timeout_add(30, flap)
        elif method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            items.append(service)
            invocation.return_value(None)
            if flaps and not flapping[0]:
                flapping[0] = True
                GLib.timeout_add(30, flap)
            connection.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
            tell("registered", service=service, sender=sender)
        else:
            invocation.return_value(None)

    def on_property(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def own() -> int:
        return Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                              lambda *_: tell("ready"), None)

    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    bus.register_object(PATH, node.interfaces[0], on_call, on_property, None)
    owner = [own()]
    left = [flaps * 2]

    def flap() -> bool:
        # Gives the name up and takes it again, as a watcher that keeps crashing and restarting.
        if owner[0]:
            Gio.bus_unown_name(owner[0])
            owner[0] = 0
        else:
            owner[0] = own()
        left[0] -= 1
        if left[0] == 0:
            tell("flapped")
        return left[0] > 0

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    _serve(sys.argv[1], json.loads(sys.argv[2]), int(sys.argv[3]))
