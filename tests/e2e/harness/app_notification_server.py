"""A stand-in for GNOME Shell's application notification service, org.gtk.Notifications, on the
test's private session bus: it records each AddNotification and, as the shell does for a click,
activates the notification's default action on the application. With `refuse`, it answers every
AddNotification as the shell does for an application it knows no desktop entry of.

It runs in a child process with its own GLib main loop and talks to the test over its standard
streams, one JSON object a line: "ready", "added" (app_id, id, notification) and "activated"
(error, if the application refused) out; {"click": id} in."""

import json
import subprocess
import sys
import threading
from pathlib import Path
from typing import Any

from harness import processes
from harness.record import Record

NAME = "org.gtk.Notifications"
INTERFACE = """<node><interface name="org.gtk.Notifications">
  <method name="AddNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/></method>
  <method name="RemoveNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


class AppNotificationServer:
    def __init__(self, process: subprocess.Popen):
        self._process = process
        self.added: Record[dict[str, Any]] = Record("the application notifications added")
        self.activations: Record[dict[str, Any]] = Record("the activations sent")
        self._ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    @classmethod
    def start(cls, bus_address: str, refuse: bool = False, timeout: float = 10) -> "AppNotificationServer":
        process = processes.start([sys.executable, "-m", __name__, bus_address, json.dumps(refuse)],
                                  cwd=Path(__file__).parent.parent, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        server = cls(process)
        if not server._ready.wait(timeout):
            server.stop()
            raise RuntimeError(f"the stand-in did not own {NAME} within {timeout} s")
        return server

    def click(self, notification: dict[str, Any]) -> dict[str, Any]:
        """Activates the notification's default action on its application, as the owner of the
        name; gives the outcome once the application answered."""
        since = len(self.activations)
        self._process.stdin.write(json.dumps({"click": notification["id"]}) + "\n")
        self._process.stdin.flush()
        return self.activations.wait_for(lambda _: True, 10, since=since)

    def stop(self) -> None:
        processes.stop(self._process)

    def _read(self) -> None:
        for line in self._process.stdout:
            event = json.loads(line)
            if event["event"] == "ready":
                self._ready.set()
            elif event["event"] == "added":
                self.added.append(event)
            elif event["event"] == "activated":
                self.activations.append(event)


def _serve(address: str, refuse: bool) -> None:
    from gi.repository import Gio, GLib

    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    added: dict[str, tuple[str, dict]] = {}

    def say(**event) -> None:
        print(json.dumps(event), flush=True)

    def on_call(connection, sender, path, interface, method, parameters, invocation) -> None:
        if method == "AddNotification" and refuse:
            invocation.return_dbus_error("org.gtk.Notifications.InvalidApp",
                                         f'The app by ID "{parameters[0]}" could not be found')
            return
        if method == "AddNotification":
            app_id, identifier, notification = parameters.unpack()
            added[identifier] = (app_id, parameters.get_child_value(2))
            say(event="added", app_id=app_id, id=identifier, notification=notification)
        invocation.return_value(None)

    bus.register_object("/org/gtk/Notifications", Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0],
                        on_call, None, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", (NAME, 4)), None, Gio.DBusCallFlags.NONE, -1, None)

    def activate(identifier: str) -> None:
        app_id, fields = added[identifier]
        lookup = fields.lookup_value
        action = lookup("default-action", None).get_string().removeprefix("app.")
        target = lookup("default-action-target", None)
        path = "/" + app_id.replace(".", "/").replace("-", "_")

        def done(connection, result) -> None:
            try:
                connection.call_finish(result)
                say(event="activated")
            except GLib.Error as error:
                say(event="activated", error=error.message)
        bus.call(app_id, path, "org.freedesktop.Application", "ActivateAction",
                 GLib.Variant("(sava{sv})", (action, [target], {})), None, Gio.DBusCallFlags.NONE, 5000, None, done)

    def on_input(channel, condition) -> bool:
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        activate(json.loads(line)["click"])
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      on_input)
    say(event="ready")
    loop.run()


if __name__ == "__main__":
    _serve(sys.argv[1], json.loads(sys.argv[2]))
