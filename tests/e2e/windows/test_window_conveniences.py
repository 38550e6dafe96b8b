"""What users expect of any desktop window on a web page: zoom that stays, find in page, print,
and windows that come back at the size they had."""

import json
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness.admin.content import html_page
from harness.admin.site import ADMIN_HOST
from harness.display import SCREEN
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"

WORDS = html_page("Fruit", '<p><span id="w1">apple</span> pear <span id="w2">Apple</span> plum '
                  '<span id="w3">apple</span> fig</p><script>window.keys = [];'
                  'addEventListener("keydown", e => e.key.length === 1 && keys.push(e.key));</script>')


def quit_and_wait(app) -> None:
    app.process.send_signal(signal.SIGTERM)
    assert app.process.wait(10) == 0


def test_zoom_applies_to_the_page_and_survives_a_restart(launch_app, admin):
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    width = page.run("return innerWidth")

    main.press("ctrl+plus", "ctrl+plus", "ctrl+plus")  # 110 %, 125 %, 150 %
    wait_until(lambda: abs(page.run("return innerWidth") - width / 1.5) <= 1, what="the page at 150 %")
    main.press("ctrl+minus")
    wait_until(lambda: abs(page.run("return innerWidth") - width / 1.25) <= 1, what="the page at 125 %")
    quit_and_wait(app)

    again = launch_app()
    again.wait_for_windows()
    page = admin.wait_for_page(href=START, since=len(admin.reports))
    assert abs(page.run("return innerWidth") - width / 1.25) <= 1
    [main] = again.windows()
    main.press("ctrl+0")
    wait_until(lambda: page.run("return innerWidth") == width, what="the page at its actual size")


def test_ctrl_f_finds_every_match_in_turn_and_escape_gives_the_keys_back_to_the_page(launch_app, admin):
    admin.add_page(ADMIN_HOST, "/admin/", WORDS)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    def selected() -> str | None:
        return page.run("const s = getSelection(); return s.rangeCount ? s.anchorNode.parentElement.id : null")

    main.press("ctrl+f")
    main.type("apple")
    wait_until(lambda: selected() == "w1", what="the first match selected")
    # Three matches, any case: Enter walks through them and wraps round to the first.
    for expected in ["w2", "w3", "w1"]:
        main.press("Return")
        wait_until(lambda: selected() == expected, what=f"the match {expected} selected")
    main.press("shift+Return")
    wait_until(lambda: selected() == "w3", what="the previous match, wrapping backwards")
    assert page.run("return keys") == [], "the page saw keys meant for the search bar"

    main.press("Escape")
    main.type("k")
    wait_until(lambda: page.run("return keys") == ["k"], what="the page to have the keyboard again")


def test_closing_windows_that_searched_their_pages_touches_no_freed_object(launch_app, admin):
    admin.add_page(ADMIN_HOST, "/admin/", WORDS)
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    for n in range(3):
        reports = len(admin.reports)
        main.press("ctrl+n")
        page = admin.wait_for_page(href=START, since=reports)
        window = next(window for window in app.wait_for_windows(2) if window != main)
        if n % 2 == 0:
            window.press("ctrl+f")
            window.type("apple")
            wait_until(lambda: page.run("return getSelection().rangeCount") == 1, what="a match")
        window.close()  # one of two: destroyed, with its web view and its find bar
        app.wait_for_windows(1)
    time.sleep(1)
    assert app.glib_complaints() == []
    assert app.is_running()


# GTK's print dialog looks for printers over the system bus, which the test's namespace lacks.
@pytest.mark.expected_glib_complaints("Couldn't connect to D-Bus system bus")
def test_ctrl_p_opens_the_print_dialog_and_escape_closes_it(launch_app, admin):
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.press("ctrl+p")
    first, dialog = app.wait_for_windows(2)
    assert first == main
    wait_until(lambda: dialog.title == "Print", what="the print dialog's title")
    dialog.press("Escape")

    def window_count() -> int | None:
        try:
            return len(app.windows())
        except subprocess.CalledProcessError:  # wmctrl lost a window that closed while it listed
            return None

    wait_until(lambda: window_count() == 1, what="the print dialog to close")
    assert app.is_running()
    assert not [line for line in app.stderr.items() if "print" in line]


def test_a_window_resized_and_closed_comes_back_at_that_size(launch_app, admin):
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.resize(900, 640)
    main.wait_for_size(lambda size: size == (900, 640))
    main.close()
    wait_until(lambda: not main.is_viewable, what="the window to be hidden")
    quit_and_wait(app)

    again = launch_app()
    [main] = again.wait_for_windows()
    main.wait_for_size(lambda size: size == (900, 640))


def position(window) -> tuple[int, int]:
    values = dict(line.split("=", 1) for line in
                  window.display.run(["xdotool", "getwindowgeometry", "--shell", window.id]).split())
    return int(values["X"]), int(values["Y"])


@pytest.mark.x11_only("a Wayland program can neither read nor set its window's place")
def test_a_remembered_place_off_every_monitor_is_not_used_and_a_known_one_is(launch_app, admin, user_environment):
    state = Path(user_environment["XDG_STATE_HOME"]) / "io.quorbit.desktop.beta"
    state.mkdir(parents=True)
    memory = state / "windows.json"
    # A monitor that is gone: the place would be far off the screen.
    memory.write_text(json.dumps({"main": {"zoom": 1, "width": 700, "height": 500, "x": 6000, "y": 4000}}))
    app = launch_app()
    [main] = app.wait_for_windows()
    main.wait_for_size(lambda size: size == (700, 500))
    x, y = position(main)
    width, height = (int(value) for value in SCREEN.split("x")[:2])
    assert 0 <= x < width - 100 and 0 <= y < height - 30, (x, y)
    quit_and_wait(app)

    memory.write_text(json.dumps({"main": {"zoom": 1, "width": 700, "height": 500, "x": 150, "y": 120}}))
    again = launch_app()
    [main] = again.wait_for_windows()
    main.wait_for_size(lambda size: size == (700, 500))
    # Within the frame the window manager puts around it.
    wait_until(lambda: abs(position(main)[0] - 150) <= 20 and abs(position(main)[1] - 120) <= 60,
               what=f"the window at its remembered place, not {position(main)}")
