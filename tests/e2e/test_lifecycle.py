"""How the app lives and ends: closing windows, one running copy that later launches hand over to,
activation by the desktop, and the ways to quit."""

import json
import os
import signal
import subprocess
import time
from pathlib import Path

import pytest
from gi.repository import GLib

from harness import dbus_client, processes
from harness.admin.content import html_page
from harness.admin.site import ADMIN_HOST
from harness.bridge import invoke, window_label
from harness.gesture import run_on_click
from harness.polling import wait_until
from harness.session_manager import SessionManager
from harness.tray_watcher import TrayWatcher

START = f"https://{ADMIN_HOST}/admin/"


def loaded_count(admin) -> int:
    return len([report for report in admin.reports.items() if report.kind == "loaded"])


def test_with_two_windows_closing_one_destroys_it_and_closing_the_last_hides_it(app, admin):
    [main] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    main.press("ctrl+n")
    second = admin.wait_for_page(lambda report: report.data["page"] != first.id, href=START)
    assert window_label(second) == "main-1"
    main_1 = next(window for window in app.wait_for_windows(2) if window != main)

    main.close()  # one of two: destroyed
    assert app.wait_for_windows(1) == [main_1]
    main_1.close()  # the last one: hidden, with its page
    app.wait_for_windows(0)
    time.sleep(0.5)
    assert app.is_running()


def test_a_hidden_main_counts_so_closing_a_visible_main_1_destroys_it(launch_app, admin, session_bus):
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.close()
    app.wait_for_windows(0)

    bus = dbus_client.connect(session_bus.address)
    loads = len(admin.reports)
    dbus_client.activate_action(bus, "new-window")
    [main_1] = app.wait_for_windows(1)
    # A new window, not the hidden main shown again (which the compositor could not tell apart
    # under Wayland, where a window shown again is a new surface).
    assert window_label(admin.wait_for_page(href=START, since=loads)) == "main-1"
    main_1.close()
    app.wait_for_windows(0)
    time.sleep(0.5)
    assert app.is_running()

    # The hidden main is the one that comes back: main-1 is gone for good.
    launch_app().process.wait(10)
    assert app.wait_for_windows(1) == [main]


def test_a_second_launch_shows_the_hidden_window_and_ends_at_once_with_status_0(launch_app, admin):
    app = launch_app()
    [window] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    window.close()
    app.wait_for_windows(0)

    started = time.monotonic()
    second = launch_app()
    assert second.process.wait(10) == 0
    assert time.monotonic() - started < 1.5
    assert second.windows() == [] and second.stdout.items() == [] and second.stderr.items() == []
    assert app.wait_for_windows(1) == [window]
    wait_until(lambda: window.has_focus, 5, "the window taking focus")
    assert loaded_count(admin) == 1  # the same window with its page, not a new one


def test_a_second_launch_brings_the_window_behind_another_application_to_the_front(
        launch_app, admin, other_window, display):
    app = launch_app()
    [window] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    other_window.activate()
    if display.kind == "wayland":
        # What a launcher hands the program it starts under Wayland. Without it the compositor
        # keeps the focus where it is: the running copy has seen no input of the user's.
        launch_app.environment["XDG_ACTIVATION_TOKEN"] = display.activation_token()
    assert launch_app().process.wait(10) == 0
    wait_until(lambda: window.has_focus, 5, "the window taking focus")
    assert app.windows() == [window]


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGHUP, signal.SIGTERM])
def test_a_second_launch_waiting_on_a_stopped_copy_ends_by_a_signal_at_once(launch_app, admin, number):
    # It has nothing to ask, and the running copy may never answer it.
    app = launch_app()
    app.wait_for_windows()
    os.kill(app.pid, signal.SIGSTOP)  # the running copy cannot take the second launch's call
    try:
        second = launch_app()
        wait_until(lambda: "gdbus" in [task.joinpath("comm").read_text().strip()
                                        for task in Path(f"/proc/{second.pid}/task").iterdir()],
                   what="the second launch on the bus")
        os.killpg(second.pid, number)
        assert second.process.wait(10) == -number
    finally:
        os.kill(app.pid, signal.SIGCONT)


def test_ten_launches_at_once_leave_exactly_one_running_copy(launch_app, admin):
    apps = [launch_app() for _ in range(10)]
    deadline = time.monotonic() + 30
    while sum(app.is_running() for app in apps) > 1 and time.monotonic() < deadline:
        time.sleep(0.1)
    running = [app for app in apps if app.is_running()]
    assert len(running) == 1
    assert [app.process.returncode for app in apps if app not in running] == [0] * 9
    running[0].wait_for_windows(1)
    time.sleep(1)
    assert len(running[0].windows()) == 1


def test_activation_by_the_desktop_brings_the_hidden_window_back(app, admin, session_bus):
    [window] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    window.close()
    app.wait_for_windows(0)
    bus = dbus_client.connect(session_bus.address)
    # What a launcher does for a running application that the desktop knows by its bus name.
    dbus_client.call(bus, dbus_client.APPLICATION_ID, dbus_client.APPLICATION_PATH,
                     "org.freedesktop.Application", "Activate", GLib.Variant("(a{sv})", ({},)))
    assert app.wait_for_windows(1) == [window]


# A page that holds what the user typed and says so when it is about to go, as admin forms do.
UNSAVED = html_page("Edit lead", '<textarea id="note" style="width:90vw;height:80vh"></textarea><script>'
                    'addEventListener("beforeunload", e => { if (note.value) { e.preventDefault(); '
                    'e.returnValue = ""; } });</script>')


def type_a_note(admin, window, text: str = "call back on Monday"):
    """Types into the unsaved-input page's note, as a user would; gives the page."""
    page = admin.wait_for_page(href=START)
    page.run("note.focus()")
    window.type(text)
    wait_until(lambda: page.run("return note.value") == text, 5, "the typed note")
    return page


def the_question(app, main):
    """The page's Stay / Leave question: the program's window, other than the admin window, that
    the page's host names. Another dialog of the program (the restart prompt) may still be going
    away while the question comes."""
    def titled_by_the_page(window) -> bool:
        try:
            return window.title == ADMIN_HOST
        except subprocess.CalledProcessError:  # it went while we asked
            return False

    return wait_until(lambda: next((window for window in app.windows()
                                    if window != main and titled_by_the_page(window)), None),
                      what="the page's question")


def wait_for_gone(app, window, what: str) -> None:
    """Waits for this very window to close. The quit's question, of the same title as a page's
    dialog, may open at once in its place: it is another window, which a Wayland handle would
    otherwise follow."""
    wait_until(lambda: window.surface not in [shown.surface for shown in app.windows()],
               what=f"{what} gone")


QUITS = {
    "ctrl+q": lambda app, window, bus: window.press("ctrl+q"),
    "menu": lambda app, window, bus: dbus_client.activate_action(bus, "quit"),
    "sigterm": lambda app, window, bus: app.process.send_signal(signal.SIGTERM),
}


@pytest.mark.parametrize("quit_by", QUITS)
def test_quit_asks_a_page_with_unsaved_input_first_stay_keeps_everything_and_leave_ends_with_status_0(
        launch_app, admin, session_bus, quit_by):
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = type_a_note(admin, main)
    bus = dbus_client.connect(session_bus.address)

    def question():
        QUITS[quit_by](app, main, bus)
        return the_question(app, main)

    asked = question()
    asked.press("alt+s")  # Stay
    app.wait_for_stdout("quit called off: the page in window main keeps its unsaved input")
    wait_for_gone(app, asked, "the quit's question")
    assert app.is_running() and app.windows() == [main]
    assert page.run("return note.value") == "call back on Monday"

    question().press("alt+l")  # Leave
    assert app.process.wait(10) == 0


# A terminal sends its signals to the whole foreground job: the program and every process it
# started. The launcher starts the program in a process group of its own, as a shell starts a job.
# `kill %1` in a shell, GNU timeout and a service manager's stop send SIGTERM to the whole job.
TERMINAL_SIGNALS = {"ctrl-c": signal.SIGINT, "terminal closed": signal.SIGHUP, "kill %1": signal.SIGTERM}


@pytest.mark.parametrize("sent_by", TERMINAL_SIGNALS)
def test_a_terminal_signal_to_the_whole_job_asks_the_pages_like_quit_and_a_second_ends_at_once(
        launch_app, admin, user_environment, default_handler, sent_by):
    number = TERMINAL_SIGNALS[sent_by]
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = type_a_note(admin, main)
    web = processes.web_processes(app.pid)
    assert web

    os.killpg(app.pid, number)
    asked = the_question(app, main)
    asked.press("alt+s")  # Stay
    app.wait_for_stdout("quit called off: the page in window main keeps its unsaved input")
    wait_for_gone(app, asked, "the quit's question")
    # The page and its web process lived through it: the same document still holds the note.
    assert app.is_running() and app.windows() == [main]
    assert page.run("return note.value") == "call back on Monday"
    assert all(Path(f"/proc/{pid}").exists() for pid in web)
    assert not [line for line in app.stderr.items() if "crashed" in line]
    # What the program starts for the user gets the terminal's signals as usual.
    run_on_click(page, main, "open('https://example.org/', '_blank')")
    default_handler.wait_for("https://example.org/")
    started = default_handler.signals()
    assert not set(TERMINAL_SIGNALS.values()) & (started["SigBlk"] | started["SigIgn"]), started

    main.press("ctrl+plus")  # kept at the quit, with the window's size
    os.killpg(app.pid, number)
    the_question(app, main)
    other = next(value for value in TERMINAL_SIGNALS.values() if value != number)
    os.killpg(app.pid, other)  # a second one, of either kind, while the page asks does not wait for it
    assert app.process.wait(10) == 0
    memory = Path(user_environment["XDG_STATE_HOME"]) / dbus_client.APPLICATION_ID / "windows.json"
    assert json.loads(memory.read_text())["main"]["zoom"] == pytest.approx(1.1)


def webkit_processes(pid: int) -> list[str]:
    found = []
    for child in processes.descendants(pid):
        try:
            command = Path(f"/proc/{child}/cmdline").read_text()
        except OSError:
            continue  # ended meanwhile
        if "/webkit2gtk-4.1/WebKit" in command:
            found.append(command)
    return found


# A web process still starting when the program ends finds WebKit's bus proxy gone under it.
@pytest.mark.expected_glib_complaints(r"WebKitWebProcess.*(The connection is closed|atspi registry)")
@pytest.mark.parametrize("sent_by", ["kill %1", "ctrl-c"])
def test_a_job_signal_while_the_program_starts_its_first_processes_is_a_quit(launch_app, admin, sent_by):
    # Sent as soon as WebKit starts its first process: the program then has not yet set up its
    # windows, nor WebKit the processes it waits for. A thread that lets signals through may
    # already run (a library's that clears its mask).
    app = launch_app()
    wait_until(lambda: webkit_processes(app.pid), what="a process WebKit started")
    os.killpg(app.pid, signal.SIGTERM if sent_by == "kill %1" else signal.SIGINT)
    assert app.process.wait(20) == 0  # not the default action's end, nor WebKit's abort
    assert not [line for line in app.stderr.items() if "crashed" in line]


def test_a_program_started_with_hangups_ignored_lives_on_with_its_pages_when_the_terminal_closes(
        launch_app, admin, program, tmp_path):
    wrapper = tmp_path / "nohup-quorbit"
    wrapper.write_text(f'#!/bin/sh\nexec nohup "{program}" "$@"\n')
    wrapper.chmod(0o755)
    launch_app.program = wrapper
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = type_a_note(admin, main)
    web = processes.web_processes(app.pid)

    os.killpg(app.pid, signal.SIGHUP)
    # Read after the hang-up (the lower number comes first), a Ctrl-C is the first signal heard:
    # it asks the page, where a second one would end the program at once.
    os.killpg(app.pid, signal.SIGINT)
    the_question(app, main).press("alt+s")  # Stay
    app.wait_for_stdout("quit called off: the page in window main keeps its unsaved input")
    assert app.is_running()
    assert all(Path(f"/proc/{pid}").exists() for pid in web)
    assert page.run("return note.value") == "call back on Monday"


def dialog_over(app, shown, what: str, timeout: float = 10):
    """The program's window other than those `shown` already: a dialog that just opened."""
    return wait_until(lambda: next((window for window in app.windows() if window not in shown), None),
                      timeout, what)


# Longer than any page is given to answer a request to close while nothing holds it up.
PAST_THE_ANSWER_TIME = 12


def test_a_quit_waits_without_a_clock_for_a_dialog_open_in_a_page_and_a_second_signal_ends_at_once(
        launch_app, admin, session_bus, other_window, display):
    watcher = TrayWatcher.start(session_bus.address)
    try:
        admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
        app = launch_app()
        registration = watcher.wait_for_registration()
        [main] = app.wait_for_windows()
        page = type_a_note(admin, main)
        tray = dbus_client.TrayItem(dbus_client.connect(session_bus.address), registration["service"])

        # The confirm() holds the page's script, and with it every page of the shared web process.
        asking = page.start("return confirm('Discard the draft?');")
        confirm = dialog_over(app, [main], "the page's confirm()")
        other_window.activate()
        tray.click("Quit")
        app.process.send_signal(signal.SIGTERM)  # one signal after a Quit is no second signal
        if display.kind == "x11":  # a Wayland compositor gives the focus only with a token
            wait_until(lambda: confirm.has_focus, what="the confirm() brought forward")
        time.sleep(PAST_THE_ANSWER_TIME)
        assert app.is_running()
        assert not [line for line in app.stderr.items() if "did not answer" in line]

        # Answered, the page is asked, and its question waits for the user as well.
        confirm.press("Escape")
        assert asking.result() is False
        wait_for_gone(app, confirm, "the confirm()")
        question = the_question(app, main)
        question.press("alt+s")  # Stay
        app.wait_for_stdout("quit called off: the page in window main keeps its unsaved input")
        wait_for_gone(app, question, "the quit's question")
        assert app.is_running() and app.windows() == [main]
        assert page.run("return note.value") == "call back on Monday"

        # A second signal while the page asks does not wait for it.
        app.process.send_signal(signal.SIGTERM)
        the_question(app, main)
        app.process.send_signal(signal.SIGTERM)
        assert app.process.wait(10) == 0
    finally:
        launch_app.stop_all()
        watcher.stop()


# Each page tells the admin when it is asked to close; the one told to hang then holds its web
# process, which every admin window shares, for longer than a page is waited for.
HELD_FOR = 25
ASKED_THEN_HANGS = html_page("Edit lead", '<script>addEventListener("beforeunload", () => {'
                             ' navigator.sendBeacon("/admin/asked", window.who);'
                             f' if (window.hang) {{ const end = Date.now() + {HELD_FOR * 1000};'
                             ' while (Date.now() < end) {} } });</script>')


def test_a_web_process_that_hangs_at_quit_is_waited_for_once_not_once_per_page(launch_app, admin):
    admin.add_page(ADMIN_HOST, "/admin/", ASKED_THEN_HANGS)
    admin.add_page(ADMIN_HOST, "/admin/asked", "")
    app = launch_app()
    [main] = app.wait_for_windows()
    pages = [admin.wait_for_page(href=START)]
    for _ in range(2):
        since = len(admin.reports)
        main.press("ctrl+n")
        pages.append(admin.wait_for_page(href=START, since=since))
    app.wait_for_windows(3)
    for number, page in enumerate(pages):
        page.run(f"window.who = 'page {number}'")
    pages[0].run("window.hang = true")  # main's page, asked first

    app.process.send_signal(signal.SIGTERM)
    assert app.process.wait(3 * HELD_FOR) == 0
    # Every page was passed over at the first one's time, and none was sent a request to close
    # that the web process, once free again, would have run: a page so asked tells the admin.
    assert [line for line in app.stderr.items() if "did not answer" in line] == [
        f"[Quorbit Desktop] the page in window {label} did not answer within 10 s; closing without it"
        for label in ("main", "main-1", "main-2")]
    assert [request.body for request in admin.requests.items() if request.path == "/admin/asked"] == [b"page 0"]


def test_a_quit_during_the_pages_own_leave_question_waits_for_it_and_staying_there_is_no_answer_to_the_quit(
        launch_app, admin):
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    admin.add_page(ADMIN_HOST, "/admin/leads", html_page("Leads", ""))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = type_a_note(admin, main)

    page.start("location.href = '/admin/leads';")
    leaving = the_question(app, main)
    app.process.send_signal(signal.SIGTERM)
    time.sleep(1)  # nothing shows that the signal arrived: the quit waits for the question
    assert app.is_running()
    leaving.press("alt+s")  # Stay on the page, rather than follow its link
    wait_for_gone(app, leaving, "the page's own question")
    the_question(app, main).press("alt+l")  # now the quit's, and Leave
    assert app.process.wait(10) == 0


@pytest.fixture
def session_manager(session_bus):
    manager = SessionManager.start(session_bus.address)
    yield manager
    manager.stop()


def print_dialog_over_unsaved_input(launch_app, admin, session_manager):
    """The program, its page with a typed note and a print dialog that the page opened, and a first
    SIGTERM taken in: the pages are being asked (the session is held off)."""
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    app = launch_app()
    [main] = app.wait_for_windows()
    session_manager.wait_for_call("RegisterClient", dbus_client.APPLICATION_ID)
    page = type_a_note(admin, main)
    page.start("window.print();")
    # GTK looks for printers first, which takes a while on a busy machine.
    printing = dialog_over(app, [main], "the print dialog", 60)
    app.process.send_signal(signal.SIGTERM)
    session_manager.wait_for_call("Inhibit", dbus_client.APPLICATION_ID)
    return app, main, page, printing


# GTK's print dialog looks for the printers of the system bus, which the tests' sessions lack.
PRINTERS_UNREACHABLE = pytest.mark.expected_glib_complaints("Couldn't connect to D-Bus system bus")


@PRINTERS_UNREACHABLE
def test_a_quit_waits_for_the_print_dialog_a_page_opened_then_asks_the_page(launch_app, admin, session_manager):
    try:
        app, main, page, printing = print_dialog_over_unsaved_input(launch_app, admin, session_manager)
        printing.press("Escape")
        wait_for_gone(app, printing, "the print dialog")
        the_question(app, main).press("alt+s")  # Stay
        app.wait_for_stdout("quit called off: the page in window main keeps its unsaved input")
        assert page.run("return note.value") == "call back on Monday"
    finally:
        launch_app.stop_all()


@PRINTERS_UNREACHABLE
def test_a_second_signal_ends_the_app_with_the_print_dialog_still_open(launch_app, admin, session_manager):
    try:
        app, *_ = print_dialog_over_unsaved_input(launch_app, admin, session_manager)
        # The print dialog runs a loop of its own, which the second signal ends with it.
        app.process.send_signal(signal.SIGTERM)
        assert app.process.wait(10) == 0
    finally:
        launch_app.stop_all()


SIGN_IN = "https://accounts.google.com/o/oauth2/auth"


def test_a_popup_with_unsaved_input_is_asked_at_quit_and_before_its_own_close(launch_app, admin):
    admin.add_page("accounts.google.com", "/o/oauth2/auth", UNSAVED)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    run_on_click(page, main, f"window.open({SIGN_IN!r}, 'sign-in', 'width=500,height=600')")
    popup_page = admin.wait_for_page(href=SIGN_IN)
    popup = next(window for window in app.wait_for_windows(2) if window != main)
    popup_page.run("note.focus()")
    popup.type("hunter2 hint")
    wait_until(lambda: popup_page.run("return note.value") == "hunter2 hint", 5, "the typed note")

    def question():
        return wait_until(lambda: next((window for window in app.windows()
                                        if window not in (main, popup) and window.title == "accounts.google.com"),
                                       None), what="the popup page's question")

    # Its script dialogs are the program's own, as an admin page's are.
    asking = popup_page.start("return confirm('Sign out of the other account?');")
    question().press("Return")
    assert asking.result() is True
    wait_until(lambda: len(app.windows()) == 2, what="the confirm() gone")

    main.press("ctrl+q")
    question().press("alt+s")  # Stay
    app.wait_for_stdout("quit called off: the page in window main's popup keeps its unsaved input")
    assert app.is_running() and len(app.windows()) == 2 and popup in app.windows()

    popup.close()
    question().press("alt+s")
    wait_until(lambda: len(app.windows()) == 2, what="the question gone")
    time.sleep(0.5)
    assert popup in app.windows()
    assert popup_page.run("return note.value") == "hunter2 hint"

    popup.close()
    question().press("alt+l")  # Leave
    assert app.wait_for_windows(1) == [main]
    assert app.is_running()


@pytest.mark.parametrize("close", ["ctrl+w", "title bar"])
def test_closing_one_of_two_windows_asks_its_page_first_stay_keeps_it_and_leave_closes_it(launch_app, admin, close):
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    app = launch_app()
    [main] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    main.press("ctrl+n")
    second = admin.wait_for_page(lambda report: report.data["page"] != first.id, href=START)
    main_1 = next(window for window in app.wait_for_windows(2) if window != main)
    second.run("note.focus()")
    main_1.type("call back on Monday")
    wait_until(lambda: second.run("return note.value") == "call back on Monday", 5, "the typed note")

    def ask():
        if close == "ctrl+w":
            main_1.press("ctrl+w")
        else:
            main_1.close()
        return wait_until(lambda: next((window for window in app.windows()
                                        if window not in (main, main_1) and window.title == ADMIN_HOST), None),
                          what="the page's question")

    ask().press("alt+s")  # Stay
    wait_until(lambda: len(app.windows()) == 2, what="the question gone")
    time.sleep(0.5)
    assert main_1 in app.windows() and main in app.windows()
    assert second.run("return note.value") == "call back on Monday"

    ask().press("alt+l")  # Leave
    assert app.wait_for_windows(1) == [main]
    # The last window hides with its page, and asks nothing: nothing is lost.
    type_a_note(admin, main)
    main.close()
    app.wait_for_windows(0)
    time.sleep(0.5)
    assert app.is_running()


def test_the_session_is_held_off_while_a_page_asks_about_unsaved_input_and_after_the_user_stays(
        launch_app, admin, session_bus):
    manager = SessionManager.start(session_bus.address)
    try:
        admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
        app = launch_app()
        [main] = app.wait_for_windows()
        manager.wait_for_call("RegisterClient", dbus_client.APPLICATION_ID)
        page = type_a_note(admin, main)

        def question(ask):
            ask()
            return the_question(app, main)

        def session_calls(method: str, since: int) -> list:
            return [call for call in manager.calls.items()[since:] if call["method"] == method]

        # SIGTERM asks the page, and holds the session off (a logout) while it asks.
        calls = len(manager.calls)
        dialog = question(lambda: app.process.send_signal(signal.SIGTERM))
        _, _, reason, flags = manager.wait_for_call("Inhibit", dbus_client.APPLICATION_ID, since=calls)["arguments"]
        assert (reason, flags & 1) == ("An admin page may hold input that is not saved", 1)  # 1: logout
        # Staying keeps the program, the page and the hold: a session that saw the hold go would
        # log out, and the input would be lost.
        dialog.press("alt+s")
        app.wait_for_stdout("quit called off: the page in window main keeps its unsaved input")
        wait_for_gone(app, dialog, "the quit's question")
        assert app.is_running() and app.windows() == [main]
        assert page.run("return note.value") == "call back on Monday"
        assert session_calls("Uninhibit", calls) == []

        # A logout asks the page while the session waits; leaving lets the session go on, and the
        # session ends the program.
        calls = len(manager.calls)
        question(manager.query_end).press("alt+l")
        manager.wait_for_call("Uninhibit", since=calls)
        assert session_calls("Inhibit", calls) == []  # still held from before
        assert app.is_running()
        manager.end_session()
        assert app.process.wait(10) == 0
    finally:
        launch_app.stop_all()  # before the session manager, as at a real logout
        manager.stop()


def test_a_session_that_ends_anyway_ends_the_app_with_status_0(launch_app, admin, session_bus):
    manager = SessionManager.start(session_bus.address)
    try:
        admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
        app = launch_app()
        [main] = app.wait_for_windows()
        manager.wait_for_call("RegisterClient", dbus_client.APPLICATION_ID)
        type_a_note(admin, main, "draft")
        manager.end_session()
        assert app.process.wait(10) == 0
    finally:
        launch_app.stop_all()
        manager.stop()


@pytest.mark.parametrize("quit_by", ["sigterm", "menu"])
def test_quitting_ends_the_app_with_status_0(app, admin, session_bus, quit_by):
    app.wait_for_windows()
    admin.wait_for_page(href=START)
    if quit_by == "sigterm":
        app.process.send_signal(signal.SIGTERM)
    else:
        dbus_client.activate_action(dbus_client.connect(session_bus.address), "quit")
    assert app.process.wait(10) == 0


def test_pages_cannot_ask_the_app_to_exit_or_restart(app, admin):
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    for command in ("process.exit", "process.restart"):
        answer = invoke(page, command)
        assert not answer.resolved and answer.error.startswith(f"{command} not allowed on window main")
    time.sleep(0.5)
    assert app.is_running() and len(app.windows()) == 1


# Without a session bus there is no accessibility bus to find either; the web process says so.
@pytest.mark.expected_glib_complaints("Failed to connect to bus: Could not connect",
                                      "Can't connect to a11y bus: Could not connect")
def test_without_a_session_bus_the_app_runs_alone_and_says_so_once(launch_app, admin, user_environment):
    app = launch_app.__class__(launch_app.program, user_environment | {
        "DBUS_SESSION_BUS_ADDRESS": f"unix:path={user_environment['XDG_RUNTIME_DIR']}/no-bus"},
        launch_app.display)()
    launch_app.apps.append(app)
    app.wait_for_windows()
    admin.wait_for_page(href=START)
    lines = [line for line in app.stderr.items() if "session bus" in line]
    assert lines == ["[Quorbit Desktop] no session bus: this copy runs alone, "
                     "without the check for another running copy"]
