"""A window of another application on the test display, for the user to switch to, so that none
of the program's windows has focus: xmessage under X11, a small GTK window under Wayland."""

import os
import subprocess
from contextlib import contextmanager
from typing import Iterator

from harness import processes
from harness.polling import wait_until

TITLE = "Another application"

# python3-gi's GTK on the Wayland display, with an app_id of its own.
WAYLAND_WINDOW = f"""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
GLib.set_prgname("org.example.another")
window = Gtk.Window(title={TITLE!r})
window.add(Gtk.Label(label="Not the admin"))
window.set_default_size(300, 100)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


@contextmanager
def other_application(display) -> Iterator:
    if display.kind in ("wayland", "gnome"):
        command = ["/usr/bin/python3", "-c", WAYLAND_WINDOW]
        # Without the accessibility bus and dconf, which it would otherwise look for.
        environment = display.client_environment() | {"GDK_BACKEND": "wayland", "NO_AT_BRIDGE": "1",
                                                       "GSETTINGS_BACKEND": "memory"}
    else:
        command = ["xmessage", "-title", TITLE, "-geometry", "+40+40", "Not the admin"]
        environment = os.environ | {"DISPLAY": display.name}
    process = processes.start(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_until(lambda: display.window_titled(TITLE), what=f"the window {TITLE!r}")
        if display.kind == "wayland":
            # Out of the way of the program's windows, which open in the middle, as under X11.
            display.command(f"[con_id={window.id}] move position 40 40")
        yield window
    finally:
        processes.stop(process)
