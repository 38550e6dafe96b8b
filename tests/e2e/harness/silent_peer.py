"""A hung program on the test's session bus: it owns a name and takes every call of the interfaces
it serves, and answers none (callers see neither a reply nor an error until their own timeout).

It runs in a child process with its own GLib main loop and says "ready" on its standard output
once it owns the name.
"""

import subprocess
import sys
from pathlib import Path

from harness import processes

# The desktop portal's, as GTK asks it at start where no session manager runs: its properties, and
# the hold on a logout.
PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", """
<node>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="CreateMonitor">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
</node>
""")


class SilentPeer:
    def __init__(self, process: subprocess.Popen):
        self._process = process

    @classmethod
    def start(cls, bus_address: str, peer: tuple[str, str, str]) -> "SilentPeer":
        name, path, introspection = peer
        process = processes.start([sys.executable, "-m", __name__, bus_address, name, path, introspection],
                                  cwd=Path(__file__).parent.parent, stdout=subprocess.PIPE, text=True)
        if process.stdout.readline().strip() != "ready":
            processes.stop(process)
            raise RuntimeError(f"the silent peer did not own {name}")
        return cls(process)

    def stop(self) -> None:
        processes.stop(self._process)


def _serve(bus_address: str, name: str, path: str, introspection: str) -> None:
    from gi.repository import Gio, GLib

    bus = Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    unanswered = []  # kept: a call dropped unanswered would get an error back
    for interface in Gio.DBusNodeInfo.new_for_xml(introspection).interfaces:
        bus.register_object(path, interface, lambda *call: unanswered.append(call[-1]), None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    _serve(*sys.argv[1:5])
