"""Starting the program: its one window and its icon, what it asks of the admin first, and closing
that window."""

import math
import time
from pathlib import Path

import pytest

from harness import dbus_client
from harness.admin.site import ADMIN_HOST
from harness.session_manager import SessionManager
from harness.silent_peer import PORTAL, SilentPeer
from test_sandbox import assert_sandboxed

USER_AGENT = (
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.6 Safari/605.1.15 QuorbitDesktop/2.0.3"
)


def test_the_app_opens_one_window_titled_quorbit_beta_at_1400_by_900_that_cannot_shrink_below_800_by_600(app, admin):
    [window] = app.wait_for_windows()
    assert window.size == (1400, 900)
    admin.wait_for_report("loaded")
    assert app.windows() == [window]
    assert window.title == "Quorbit Beta"

    window.resize(500, 400)
    width, height = window.wait_for_size(lambda size: size != (1400, 900))
    assert (width, height) != (1400, 900), "the window manager never applied the resize"
    assert width >= 800 and height >= 600


def test_the_first_request_is_the_admin_start_page_and_the_page_sees_the_same_user_agent(app, admin):
    first = admin.wait_for_request()
    assert (first.method, first.host, first.path) == ("GET", ADMIN_HOST, "/admin/")
    assert first.header("User-Agent") == USER_AGENT

    loaded = admin.wait_for_report("loaded")
    assert (loaded.host, loaded.data["href"]) == (ADMIN_HOST, f"https://{ADMIN_HOST}/admin/")
    assert loaded.data["userAgent"] == USER_AGENT
    assert {request.header("User-Agent") for request in admin.requests.items()} == {USER_AGENT}


def test_closing_the_only_window_through_the_window_manager_leaves_the_app_running(app, admin):
    [window] = app.wait_for_windows()
    admin.wait_for_report("loaded")
    errors_before_close = len(app.stderr)

    window.close()
    app.wait_for_windows(count=0)  # the close request arrived: the window is gone from the screen
    time.sleep(2)
    assert app.is_running()
    assert app.stderr.items()[errors_before_close:] == []


@pytest.mark.wayland_only("a Wayland window's app id and shell")
def test_under_wayland_the_window_is_a_wayland_one_named_by_the_identifier(app, admin):
    [window] = app.wait_for_windows()
    admin.wait_for_report("loaded")
    # A Wayland client's own window: no X11 fallback is there to take it (no DISPLAY, no Xwayland).
    assert (window.shell, window.app_id) == ("xdg_shell", "io.quorbit.desktop.beta")
    environment = Path(f"/proc/{app.pid}/environ").read_bytes().split(b"\0")
    assert not [variable for variable in environment if variable.startswith(b"DISPLAY=")]


@pytest.mark.x11_only("_NET_WM_ICON is an X11 property; a Wayland desktop takes the icon the app id names")
def test_a_program_run_from_its_build_folder_carries_the_compiled_in_icon(app, admin):
    [window] = app.wait_for_windows()
    admin.wait_for_report("loaded")
    assert window.icon_sizes == [(128, 128)]


def test_a_session_manager_that_never_answers_costs_no_window_and_quit_still_works(
        launch_app, admin, session_bus):
    # It owns its name, takes every call and answers none: not the registration, not a hold on
    # the logout.
    silent = SessionManager.start(session_bus.address, delays={
        method: math.inf for method in ("RegisterClient", "Inhibit", "Uninhibit", "UnregisterClient")})
    try:
        app = launch_app()
        [window] = app.wait_for_windows()
        admin.wait_for_report("loaded")
        assert window.title == "Quorbit Beta"
        silent.wait_for_call("RegisterClient", dbus_client.APPLICATION_ID)
        # The registration gives up after D-Bus's usual 25 s, with one line.
        assert app.wait_for_stderr("session manager", timeout=60) == (
            "[Quorbit Desktop] not registered with the session manager, so a logout will not ask the "
            "pages about unsaved input: Timeout was reached")
        dbus_client.activate_action(dbus_client.connect(session_bus.address), "quit")
        assert app.process.wait(10) == 0
        assert [line for line in app.stderr.items() if "session manager" in line] == [
            "[Quorbit Desktop] not registered with the session manager, so a logout will not ask the "
            "pages about unsaved input: Timeout was reached"]
    finally:
        launch_app.stop_all()
        silent.stop()


@pytest.mark.x11_only("the Wayland session's own portal stand-in owns the portal's name")
def test_a_desktop_portal_that_never_answers_leaves_the_pages_sandboxed_and_quit_working(
        launch_app, admin, session_bus):
    # Where no session manager runs, GTK asks the portal for its properties at start and waits for
    # D-Bus's 25 s; the sandboxed page's process asks it for settings and waits as long.
    portal = SilentPeer.start(session_bus.address, PORTAL)
    try:
        app = launch_app()
        app.wait_for_windows(timeout=90)
        admin.wait_for_report("loaded", timeout=90)
        assert_sandboxed(app)
        # The quit's hold on a logout is asked of the portal, which does not answer either.
        dbus_client.activate_action(dbus_client.connect(session_bus.address), "quit")
        assert app.process.wait(10) == 0
    finally:
        launch_app.stop_all()
        portal.stop()
