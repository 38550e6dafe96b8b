"""The tray icon in a real status area: xfce4-panel's notification area shows it, a left click on
it brings the hidden admin window back, and a right click opens its menu."""

import pytest

from harness.admin.site import ADMIN_HOST
from harness.panel import Panel
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"

pytestmark = pytest.mark.x11_only("xfce4-panel's status area is an X11 client")


@pytest.fixture
def panel(user_environment, session_bus, display):
    started = Panel.start(user_environment | {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}, display)
    started.window()
    yield started
    started.stop()


def test_xfce4_panel_shows_the_icon_whose_clicks_bring_the_window_back_and_open_the_menu(
        panel, launch_app, admin, display):
    app = launch_app()
    [window] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    window.close()
    app.wait_for_windows(0)

    # The panel holds only the notification area, and the area only this icon: its middle is it.
    wait_until(lambda: _size(display, panel.window())[0] >= 24, 10, "the icon taking its place")
    width, height = _size(display, panel.window())
    panel.click(width // 2, height // 2, button=1)
    assert app.wait_for_windows(1) == [window]

    # The menu takes the keyboard when it opens: its first item is New Window.
    panel.click(width // 2, height // 2, button=3)
    wait_until(lambda: _choose_first_item(display, app), 10, "New Window chosen in the tray menu")
    assert not any("tray" in line for line in app.stderr.items())


def _choose_first_item(display, app) -> bool:
    display.run(["xdotool", "key", "Down", "Return"])
    try:
        app.wait_for_windows(2, timeout=1)
        return True
    except TimeoutError:
        return False


def _size(display, window_id: str) -> tuple[int, int]:
    values = dict(line.split("=", 1) for line in display.run(["xdotool", "getwindowgeometry", "--shell", window_id]).split())
    return int(values["WIDTH"]), int(values["HEIGHT"])
