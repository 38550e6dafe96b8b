"""The tray icon: registered with the desktop's status area, described the way hosts read it, a
left click that brings the admin back, its menu, and what a panel restart or a bad call does."""

import time
from pathlib import Path

import pytest
from gi.repository import GLib

from harness import dbus_client
from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until
from harness.tray_watcher import TrayWatcher

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture
def bus(session_bus):
    return dbus_client.connect(session_bus.address)


@pytest.fixture
def watcher(session_bus):
    started = TrayWatcher.start(session_bus.address)
    yield started
    started.stop()


@pytest.fixture
def tray(launch_app, admin, watcher, bus, display):
    app = launch_app()
    registration = watcher.wait_for_registration()
    app.wait_for_windows()
    admin.wait_for_report("loaded")
    tokens = display.activation_token if display.kind == "wayland" else None
    return app, dbus_client.TrayItem(bus, registration["service"], activation_token=tokens)


def test_the_tray_icon_registers_and_describes_itself_as_a_clickable_icon_with_a_menu(tray, watcher):
    app, item = tray
    assert item.service == f"org.kde.StatusNotifierItem-{app.pid}-1"
    properties = item.properties()
    assert properties["ItemIsMenu"] is False
    assert properties["Status"] == "Active"
    assert properties["Title"] == "Quorbit Beta"
    assert properties["ToolTip"][2] == "Quorbit Beta"
    assert properties["Id"] == "io.quorbit.desktop.beta"
    [(width, height, pixels)] = properties["IconPixmap"]
    assert width > 0 and height > 0 and len(pixels) == width * height * 4
    assert item.menu() == [
        {"id": item.menu()[0]["id"], "label": "New Window"},
        {"id": item.menu()[1]["id"], "label": "Open Quorbit Beta"},
        {"id": item.menu()[2]["id"], "separator": True},
        {"id": item.menu()[3]["id"], "label": "Quit"},
    ]
    assert app.stderr.items() == []


def test_a_left_click_and_open_bring_back_the_hidden_window_with_its_page(tray, admin):
    app, item = tray
    [window] = app.windows()
    for bring_back in (item.activate, lambda: item.click("Open Quorbit Beta")):
        window.close()
        app.wait_for_windows(0)
        bring_back()
        assert app.wait_for_windows(1) == [window]
        wait_until(lambda: window.has_focus, 5, "the window taking focus")
    # The same page all along: nothing was loaded again.
    assert len([r for r in admin.reports.items() if r.kind == "loaded"]) == 1


def test_a_left_click_brings_a_window_behind_another_application_to_the_front(tray, other_window):
    # Under Wayland only with the host's activation token: the program has seen no input of the
    # user's to ask the compositor for one of its own.
    app, item = tray
    [window] = app.windows()
    other_window.activate()
    item.activate()
    wait_until(lambda: window.has_focus, 5, "the window taking focus")
    assert app.windows() == [window]


def test_new_window_in_the_tray_opens_another_admin_window(tray, admin):
    app, item = tray
    item.click("New Window")
    app.wait_for_windows(2)
    wait_until(lambda: len([r for r in admin.reports.items() if r.kind == "loaded"]) == 2, 10, "the second page")


def test_quit_in_the_tray_ends_the_app_with_status_0(tray):
    app, item = tray
    item.click("Quit")
    assert app.process.wait(10) == 0


def test_the_icon_registers_again_when_the_status_area_comes_back(tray, watcher, session_bus):
    app, item = tray
    # A panel restart: the watcher goes away, and a new one takes its name.
    watcher.stop()
    replacement = TrayWatcher.start(session_bus.address)
    try:
        assert replacement.wait_for_registration()["service"] == item.service
    finally:
        replacement.stop()
    assert app.is_running()


def test_wrong_calls_to_the_icon_get_errors_and_unknown_menu_items_do_nothing(tray):
    app, item = tray
    with pytest.raises(GLib.Error, match="InvalidArgs"):
        item.call("Activate", GLib.Variant("(ss)", ("left", "click")))
    with pytest.raises(GLib.Error):
        item.send_event(4711, "clicked")
    with pytest.raises(GLib.Error):
        item.call("Explode", None)
    assert app.is_running()
    assert len(app.windows()) == 1


def test_without_a_status_area_the_app_runs_and_says_once_that_there_is_no_tray(app, admin):
    app.wait_for_windows()
    admin.wait_for_report("loaded")
    assert app.wait_for_stderr("no tray is available")
    assert [line for line in app.stderr.items() if "tray" in line] == [
        "[Quorbit Desktop] no tray is available: nothing on the session bus shows status icons"]


def test_a_status_area_that_refuses_the_icon_and_keeps_coming_back_is_reported_once_and_escaped(
        launch_app, admin, session_bus):
    watcher = TrayWatcher.start(session_bus.address, refusal="no\nroom\x1b[2J", flaps=100)
    try:
        app = launch_app()
        app.wait_for_windows()
        assert watcher.flapped.wait(60)
        admin.wait_for_report("loaded")
    finally:
        watcher.stop()
    assert [line for line in app.stderr.items() if "tray" in line] == [
        "[Quorbit Desktop] no tray is available: the status area refused the icon: "
        "GDBus.Error:org.example.Refused: no\\nroom\\x1b[2J"]
    assert app.is_running()


def test_a_status_area_that_takes_the_icon_and_keeps_going_away_is_reported_once_a_minute(
        launch_app, admin, session_bus):
    watcher = TrayWatcher.start(session_bus.address, flaps=100)
    try:
        app = launch_app()
        app.wait_for_windows()
        assert watcher.flapped.wait(60)
        admin.wait_for_report("loaded")
    finally:
        watcher.stop()
    assert [line for line in app.stderr.items() if "tray" in line] == [
        "[Quorbit Desktop] no tray is available: the status area went away; the icon comes back with it"]
    assert app.is_running()


def test_menu_calls_that_ask_about_far_more_than_the_menu_holds_are_refused_and_it_answers_on(tray):
    app, item = tray
    path = item.properties()["Menu"]
    before = resident_kib(app.pid)
    calls = [("AboutToShowGroup", GLib.Variant("(ai)", (list(range(1_000_000)),)),
              "AboutToShowGroup asks about 1000000 menu items; one call may ask about at most 64"),
             ("GetLayout", GLib.Variant("(iias)", (0, -1, [f"p{n}" for n in range(100_000)])),
              "GetLayout asks for 100000 properties; one call may ask for at most 32"),
             ("GetGroupProperties", GLib.Variant("(aias)", (list(range(100_000)), ["label"])),
              "GetGroupProperties asks about 100000 menu items; one call may ask about at most 64"),
             ("EventGroup", GLib.Variant("(a(isvu))", ([(1, "hovered", GLib.Variant("i", 0), 0)] * 10_000,)),
              "EventGroup sends 10000 events; one call may send at most 64")]
    for method, arguments, refusal in calls:
        with pytest.raises(GLib.Error, match="LimitsExceeded") as raised:
            dbus_client.call(item.bus, item.service, path, dbus_client.MENU_INTERFACE, method, arguments,
                             timeout_ms=30000)
        assert raised.value.message.endswith(refusal)
    assert [entry.get("label") for entry in item.menu()] == ["New Window", "Open Quorbit Beta", None, "Quit"]
    assert resident_kib(app.pid) - before < 32 * 1024
    assert app.is_running() and len(app.windows()) == 1


def test_one_event_group_of_twenty_clicks_on_new_window_opens_one_window(tray, admin):
    app, item = tray
    [new_window] = [entry["id"] for entry in item.menu() if entry.get("label") == "New Window"]
    path = item.properties()["Menu"]
    dbus_client.call(item.bus, item.service, path, dbus_client.MENU_INTERFACE, "EventGroup",
                     GLib.Variant("(a(isvu))", ([(new_window, "clicked", GLib.Variant("i", 0), 0)] * 20,)))
    app.wait_for_windows(2)
    time.sleep(2)
    assert len(app.windows()) == 2


def resident_kib(pid: int) -> int:
    status = Path(f"/proc/{pid}/status").read_text()
    return int(next(line.split()[1] for line in status.splitlines() if line.startswith("VmRSS:")))
