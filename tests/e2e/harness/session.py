"""A desktop session of its own for a program run outside the test suite (the demo, the
screenshots): a virtual screen with its window manager, a fresh user and a private session bus."""

from contextlib import ExitStack

from harness.bus import SessionBus
from harness.display import Display
from harness.environment import fresh_user


def private_session(cleanup: ExitStack) -> tuple[Display, dict[str, str]]:
    """Starts the session; `cleanup` ends it. Gives the display and the environment to run in."""
    display = Display.start()
    cleanup.callback(display.stop)
    environment = cleanup.enter_context(fresh_user(display.name))
    bus = SessionBus.start(environment)
    cleanup.callback(bus.stop)
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    return display, environment
