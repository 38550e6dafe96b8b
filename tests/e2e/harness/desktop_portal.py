"""A stand-in for the desktop portal on the test's private session bus, as a Wayland desktop has
it, with the two interfaces GTK uses there:

- Settings: WebKit's sandbox makes the web process look like a Flatpak app to GDK, which under
  Wayland then reads its settings (fonts, theme, cursor) from the portal; here every namespace
  is empty, so GDK keeps its defaults.
- Inhibit: without a session manager of GNOME's, GtkApplication watches the session through a
  monitor of the portal's and asks it to hold off a logout or idling. Every request is granted
  (a request handle is given back); the session never changes state.

It runs in a child process with its own GLib main loop (python3-dbus serves on the default main
context only) and says "ready" on its standard output once it owns the name.
"""

import subprocess
import sys
from pathlib import Path

from harness import processes

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
INHIBIT = "org.freedesktop.portal.Inhibit"


class DesktopPortal:
    def __init__(self, process: subprocess.Popen):
        self._process = process

    @classmethod
    def start(cls, bus_address: str) -> "DesktopPortal":
        process = processes.start([sys.executable, "-m", __name__, bus_address], cwd=Path(__file__).parent.parent,
                                  stdout=subprocess.PIPE, text=True)
        if process.stdout.readline().strip() != "ready":
            processes.stop(process)
            raise RuntimeError(f"the desktop portal stand-in did not own {NAME}")
        return cls(process)

    def stop(self) -> None:
        processes.stop(self._process)


def _serve(bus_address: str) -> None:
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(bus_address)

    class Portal(dbus.service.Object):
        requests = 0

        def _handle(self, kind: str, sender: str) -> dbus.ObjectPath:
            Portal.requests += 1
            caller = sender.lstrip(":").replace(".", "_")
            return dbus.ObjectPath(f"{PATH}/{kind}/{caller}/t{Portal.requests}")

        @dbus.service.method(INHIBIT, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
        def CreateMonitor(self, window, options, sender):
            return self._handle("session", sender)

        @dbus.service.method(INHIBIT, in_signature="sua{sv}", out_signature="o", sender_keyword="sender")
        def Inhibit(self, window, flags, options, sender):
            return self._handle("request", sender)

        @dbus.service.method(INHIBIT, in_signature="o", out_signature="")
        def QueryEndResponse(self, session):
            pass

        @dbus.service.signal(INHIBIT, signature="oa{sv}")
        def StateChanged(self, session, state):
            pass

        @dbus.service.method(INTERFACE, in_signature="as", out_signature="a{sa{sv}}")
        def ReadAll(self, namespaces):
            return dbus.Dictionary({}, signature="sa{sv}")

        @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
        def Read(self, namespace, key):
            raise dbus.exceptions.DBusException(f"{namespace} {key} is not set",
                                                name="org.freedesktop.portal.Error.NotFound")

        @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
        def ReadOne(self, namespace, key):
            return self.Read(namespace, key)

        @dbus.service.signal(INTERFACE, signature="ssv")
        def SettingChanged(self, namespace, key, value):
            pass

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return self.GetAll(interface)[name]

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return {"version": dbus.UInt32(3 if interface == INHIBIT else 1)} if interface in (INTERFACE, INHIBIT) else {}

    name = dbus.service.BusName(NAME, bus)
    Portal(bus, PATH)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    _serve(sys.argv[1])
