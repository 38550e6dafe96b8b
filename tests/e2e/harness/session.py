"""A desktop session of its own for a program run outside the test suite (the demo, the
screenshots): a virtual screen (X11 with its window manager, or headless sway), a fresh user and a
private session bus."""

from contextlib import ExitStack

from harness.bus import SessionBus
from harness.desktop_portal import DesktopPortal
from harness.display import Display, start_display
from harness.environment import fresh_user


def private_session(cleanup: ExitStack, kind: str = "x11") -> tuple[Display, dict[str, str]]:
    """Starts the session ("x11" or "wayland"); `cleanup` ends it. Gives the display and the
    environment to run in."""
    display = start_display(kind)
    cleanup.callback(display.stop)
    environment = cleanup.enter_context(fresh_user(display))
    bus = SessionBus.start(environment)
    cleanup.callback(bus.stop)
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    if display.kind == "wayland":
        portal = DesktopPortal.start(bus.address)
        cleanup.callback(portal.stop)
    return display, environment
