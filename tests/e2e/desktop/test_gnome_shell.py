"""The program under GNOME Shell, as most Linux users run it: what depends on that desktop (how
the shell knows the window, keys, the tray through the AppIndicator extension, notifications the
shell shows and their clicks, launches with and without a launcher's token, the update's restart
prompt and GTK's file chooser as windows the shell shows). Runs in the GNOME session only
(`--session gnome`)."""

import json
import os
import signal
import subprocess
import time

import pytest
from gi.repository import GLib

from harness.admin.content import html_page
from harness.admin.fixture_pages import serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until
from harness.updates import PROGRAM, Feed, install_tree, make_builds, remove, unpack_release, workspace

pytestmark = pytest.mark.gnome_only("GNOME Shell is the desktop under test")

START = f"https://{ADMIN_HOST}/admin/"
LEAD = f"https://{ADMIN_HOST}/admin/leads/7"
DESKTOP_ID = "io.quorbit.desktop.beta.desktop"
# What the shell adds for a window that asked for focus without a token it honours.
WINDOW_ATTENTION = "WindowAttentionSource"
# Mutter's MetaWindowType of a modal dialog.
MODAL_DIALOG = 4
FIRST_UPDATE_CHECK = 40  # seconds: the first check comes 10 s after start, on a busy machine later


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)


@pytest.fixture(autouse=True)
def empty_message_tray(display):
    display.clear_notifications()
    yield
    display.clear_notifications()


def show_notification(page, title, body, notification_id, open_url) -> None:
    arguments = ", ".join(json.dumps(value) for value in (title, body, notification_id, open_url))
    page.run(f"QuorbitDesktop.showNotification({arguments});")


def attention_requests(display) -> list[dict]:
    return [note for note in display.notifications() if note["kind"] == WINDOW_ATTENTION]


def test_the_shell_knows_the_window_as_the_installed_application(app, display):
    [window] = app.wait_for_windows()
    assert window.title == "Quorbit Beta"
    assert window.app_id == "io.quorbit.desktop.beta"
    # Matched to the installed desktop entry, so the dash, alt-tab and notifications show the
    # program's name and icon (an unmatched window is "window:N").
    assert window.application == DESKTOP_ID
    wait_until(lambda: window.has_focus, what="the first window focused")


def test_ctrl_n_opens_a_window_in_front_ctrl_w_closes_it_and_ctrl_q_quits(app, admin, display):
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    # As the user starts: a click on the window's title bar, then keys.
    main.click(main.size[0] // 2, 12)
    main.press("ctrl+n")
    first, second = app.wait_for_windows(2)
    new = second if first == main else first
    wait_until(lambda: new.has_focus, what="the new window focused")

    new.press("ctrl+w")
    app.wait_for_windows(1)
    main.press("ctrl+q")
    app.process.wait(15)
    assert not app.is_running()


# GNOME 43's own notification source for org.freedesktop.Notifications, and its application one.
FREEDESKTOP_SOURCE = "FdoNotificationDaemonSource"
APPLICATION_SOURCE = "GtkNotificationDaemonAppSource"
# Longer than the program waits for the focus that goes with a notification's close.
PAIRING_WINDOW = 1.5


def lead_pages(admin, *numbers) -> None:
    for number in numbers:
        admin.add_page(ADMIN_HOST, f"/admin/leads/{number}", html_page(f"Lead {number}", "Jane Doe"))


def in_front_of_the_program(launch_app, admin, other_window):
    """The program on its start page, with another application's window in front of it."""
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()
    return app, main, page


def clicked_into_focus(app, admin, display, main, page_url):
    """One click's outcome: the program's click line once, the page in the window, the window in
    front, and no "is ready" for it."""
    app.wait_for_stdout("[Quorbit Desktop] notification clicked")
    lead = admin.wait_for_page(href=page_url)
    assert lead.run("return location.href") == page_url
    wait_until(lambda: main.has_focus, what="the admin window in front")
    assert app.stdout.items().count("[Quorbit Desktop] notification clicked") == 1
    assert attention_requests(display) == []


def test_a_click_on_the_banner_brings_the_window_forward_on_the_notifications_page(
        launch_app, admin, display, other_window):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)

    show_notification(page, "New lead", "Jane Doe <jane@example.org> & Co", "lead-7", "/admin/leads/7")
    app.wait_for_stdout("[Quorbit Desktop] notification shown")
    [note] = wait_until(display.notifications, what="the shell showing the notification")
    # Through org.freedesktop.Notifications, whose clicks GNOME 43 answers by focusing the window
    # itself; still under the program's name and icon, from its desktop entry.
    assert (note["kind"], note["source"], note["icon"], note["title"]) == (
        FREEDESKTOP_SOURCE, "Quorbit Beta", DESKTOP_ID, "New lead")
    # The body goes as markup, escaped, and the banner shows it as written.
    assert note["body"] == "Jane Doe &lt;jane@example.org&gt; &amp; Co"
    assert display.eval("Main.messageTray._banner.bodyLabel.clutter_text.text") == "Jane Doe <jane@example.org> & Co"

    display.click_notification("New lead")
    clicked_into_focus(app, admin, display, main, LEAD)
    assert app.windows() == [main]


def test_a_click_in_the_message_list_brings_the_window_forward_on_the_notifications_page(
        launch_app, admin, display, other_window):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    show_notification(page, "New lead", "Jane Doe", "lead-7", "/admin/leads/7")
    wait_until(display.notifications, what="the shell showing the notification")

    display.click_listed_notification("New lead")
    clicked_into_focus(app, admin, display, main, LEAD)


def test_the_banners_close_button_changes_nothing(launch_app, admin, display, other_window):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    show_notification(page, "New lead", "Jane Doe", "lead-7", "/admin/leads/7")
    wait_until(display.notifications, what="the shell showing the notification")

    display.click_banner_close("New lead")
    wait_until(lambda: display.notifications() == [], what="the notification closed")
    # What a click's focus would have had to arrive in.
    time.sleep(PAIRING_WINDOW)
    assert other_window.has_focus and not main.has_focus
    assert "[Quorbit Desktop] notification clicked" not in app.stdout.items()
    assert page.run("return location.href") == START
    # A window the user brings forward now is just that.
    main.activate()
    time.sleep(PAIRING_WINDOW)
    assert "[Quorbit Desktop] notification clicked" not in app.stdout.items()


def test_a_close_in_the_message_list_while_the_window_has_the_focus_changes_nothing(
        launch_app, admin, display, other_window):
    # The list takes the keyboard while it is open, and gives it back to the window as it closes:
    # the window had the desktop's focus all along.
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    wait_until(display.notifications, what="the shell showing the notification")
    main.activate()
    time.sleep(PAIRING_WINDOW)

    display.close_listed_notification("New lead")
    wait_until(lambda: display.notifications() == [], what="the notification closed")
    display.close_message_list()
    wait_until(lambda: main.has_focus, what="the window focused again")
    time.sleep(PAIRING_WINDOW)
    assert "[Quorbit Desktop] notification clicked" not in app.stdout.items()
    assert page.run("return location.href") == START


def test_with_two_notifications_shown_a_click_on_the_second_opens_the_seconds_page(
        launch_app, admin, display, other_window):
    lead_pages(admin, 7, 8)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    # The first banner gives way to the second once it has had its time, unless it is hovered.
    display.move_pointer_away()
    show_notification(page, "Lead 7", "", "lead-7", "/admin/leads/7")
    app.wait_for_stdout("[Quorbit Desktop] notification shown")
    show_notification(page, "Lead 8", "", "lead-8", "/admin/leads/8")
    wait_until(lambda: len(display.notifications()) == 2, what="both notifications in the tray")

    display.click_notification("Lead 8")
    clicked_into_focus(app, admin, display, main, f"https://{ADMIN_HOST}/admin/leads/8")
    # Each is a source of its own, so the click closed only the one clicked.
    assert [note["title"] for note in display.notifications()] == ["Lead 7"]


def test_the_x_on_one_banner_then_a_click_on_another_in_the_message_list_opens_the_others_page(
        launch_app, admin, display, other_window):
    # The list gives the focus before the click's close, so the x's close, a moment older, is
    # still waiting when that focus comes.
    lead_pages(admin, 7, 8)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    display.move_pointer_away()
    show_notification(page, "Lead 7", "", "lead-7", "/admin/leads/7")
    display.wait_for_banner("Lead 7")
    # The second waits for the first's banner to go.
    show_notification(page, "Lead 8", "", "lead-8", "/admin/leads/8")
    wait_until(lambda: len(display.notifications()) == 2, what="both notifications in the tray")

    display.click_banner_close("Lead 7")
    display.click_listed_notification("Lead 8")
    clicked_into_focus(app, admin, display, main, f"https://{ADMIN_HOST}/admin/leads/8")
    assert display.notifications() == []


def test_with_the_window_closed_to_the_tray_one_click_brings_it_back_on_the_page(
        launch_app, admin, display, other_window):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    main.close()
    app.wait_for_windows(0)
    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    wait_until(display.notifications, what="the shell showing the notification")

    # The shell finds no window of the program's and launches its desktop entry: the running copy
    # takes that launch, with the shell's startup id.
    display.click_notification("New lead")
    app.wait_for_stdout("[Quorbit Desktop] notification clicked")
    [back] = app.wait_for_windows(1)
    admin.wait_for_page(href=LEAD)
    wait_until(lambda: back.has_focus, what="the window back in front")
    assert app.stdout.items().count("[Quorbit Desktop] notification clicked") == 1
    assert attention_requests(display) == []


def test_a_forged_close_from_another_bus_name_is_no_click(launch_app, admin, display, other_window):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    wait_until(display.notifications, what="the shell showing the notification")
    [shell_id] = display.eval("Object.keys(Main.notificationDaemon._fdoNotificationDaemon._notifications).map(Number)")
    # To each of the program's bus names and to everyone, then the window focused at once, as a
    # click's would be: only the service's owner speaks for its notifications.
    for name in display.names_of(app.pid) + [None]:
        display.emit_signal(name, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                            "NotificationClosed", GLib.Variant("(uu)", (shell_id, 2)))
    main.activate()
    time.sleep(PAIRING_WINDOW)
    assert "[Quorbit Desktop] notification clicked" not in app.stdout.items()

    other_window.activate()
    display.click_notification("New lead")
    clicked_into_focus(app, admin, display, main, LEAD)


def test_the_message_lists_clear_is_no_click_even_with_the_window_focused_at_once(
        launch_app, admin, display, other_window):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    for number in (1, 2, 3):
        show_notification(page, f"Lead {number}", "", f"lead-{number}", "/admin/leads/7")
    wait_until(lambda: len(display.notifications()) == 3, what="three notifications in the tray")

    display.click_at(*display.actor_centre("Main.panel.statusArea.dateMenu"))
    wait_until(lambda: display.eval("Main.panel.statusArea.dateMenu._messageList._clearButton.reactive"),
               what="the message list's Clear button")
    display.click_at(*display.actor_centre("Main.panel.statusArea.dateMenu._messageList._clearButton"))
    wait_until(lambda: display.notifications() == [], what="the message list cleared")
    main.activate()
    time.sleep(PAIRING_WINDOW)
    assert "[Quorbit Desktop] notification clicked" not in app.stdout.items()
    assert page.run("return location.href") == START


def test_the_shell_keeps_the_last_three_of_the_programs_notifications_as_of_one_source(
        launch_app, admin, display, other_window):
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    for number in range(1, 6):
        show_notification(page, f"Lead {number}", "", f"lead-{number}", "/admin/leads/7")
        wait_until(lambda: app.stdout.items().count("[Quorbit Desktop] notification shown") == number,
                   what=f"notification {number} shown")
    wait_until(lambda: sorted(note["title"] for note in display.notifications()) == ["Lead 3", "Lead 4", "Lead 5"],
               what="the last three in the tray")


def test_a_click_is_one_after_the_program_stalled_through_it(launch_app, admin, display, other_window):
    # A machine too busy to run the program for a while: the close and the focus wait for it, and
    # it takes them as they come.
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    wait_until(display.notifications, what="the shell showing the notification")
    os.kill(app.pid, signal.SIGSTOP)
    try:
        display.click_notification("New lead")
        wait_until(lambda: display.notifications() == [], what="the notification closed")
        time.sleep(PAIRING_WINDOW)
    finally:
        os.kill(app.pid, signal.SIGCONT)
    clicked_into_focus(app, admin, display, main, LEAD)


def test_a_click_brings_the_window_forward_after_the_shells_notification_helper_started_again(
        launch_app, admin, display, other_window):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    show_notification(page, "Lead 1", "", "lead-1", "/admin/leads/7")
    app.wait_for_stdout("[Quorbit Desktop] notification shown")
    restart_freedesktop_helper(display)
    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    wait_until(lambda: "New lead" in [note["title"] for note in display.notifications()],
               what="the shell showing the notification")

    display.click_notification("New lead")
    clicked_into_focus(app, admin, display, main, LEAD)


def stop_freedesktop_helper(display) -> None:
    (owner,) = display.bus_daemon("GetNameOwner", GLib.Variant("(s)", ("org.freedesktop.Notifications",)), "(s)")
    (pid,) = display.bus_daemon("GetConnectionUnixProcessID", GLib.Variant("(s)", (owner,)), "(u)")
    os.kill(pid, signal.SIGTERM)
    wait_until(lambda: not name_has_owner(display, "org.freedesktop.Notifications"),
               what="org.freedesktop.Notifications gone")


def start_freedesktop_helper(display) -> None:
    display.bus_daemon("StartServiceByName", GLib.Variant("(su)", ("org.gnome.Shell.Notifications", 0)), "(u)")
    wait_until(lambda: name_has_owner(display, "org.freedesktop.Notifications"),
               what="org.freedesktop.Notifications back")


def restart_freedesktop_helper(display) -> None:
    stop_freedesktop_helper(display)
    start_freedesktop_helper(display)


@pytest.fixture
def application_notifications_only(display):
    """GNOME Shell with its application notification service but no org.freedesktop.Notifications,
    as the program sees GNOME 46 and later: it stops the shell's helper that serves that name for
    the test, and starts it again after."""
    stop_freedesktop_helper(display)
    yield
    start_freedesktop_helper(display)


def name_has_owner(display, name) -> bool:
    return display.bus_daemon("NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]


def test_through_the_application_service_a_notification_shows_in_the_programs_name_and_opens_its_page(
        launch_app, admin, display, other_window, application_notifications_only):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)

    show_notification(page, "New lead", "Jane Doe <jane@example.org> & Co", "lead-7", "/admin/leads/7")
    app.wait_for_stdout("[Quorbit Desktop] notification shown")
    [note] = wait_until(display.notifications, what="the shell showing the notification")
    # Under the program's own name and icon: the shell's source is its installed application,
    # and the body shows as written.
    assert (note["kind"], note["source"], note["icon"], note["title"], note["body"]) == (
        APPLICATION_SOURCE, "Quorbit Beta", DESKTOP_ID, "New lead",
        "Jane Doe <jane@example.org> & Co")

    display.click_notification("New lead")
    app.wait_for_stdout("[Quorbit Desktop] notification clicked")
    lead = admin.wait_for_page(href=LEAD)
    assert lead.run("return location.href") == LEAD
    assert app.windows() == [main]
    # This path is the program's choice from GNOME 46 on, whose shell activates the application
    # with a token Mutter honours. GNOME 43 sends an X11-style startup id ("_TIME<click time>")
    # instead, so here the window stays behind.
    assert other_window.has_focus and not main.has_focus


def test_a_click_on_the_notification_action_from_another_connection_is_refused(
        launch_app, admin, display, other_window, application_notifications_only):
    lead_pages(admin, 7)
    app, main, page = in_front_of_the_program(launch_app, admin, other_window)
    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    wait_until(display.notifications, what="the shell showing the notification")
    # The key the click carries is known only to the shell; a page or program that learnt it
    # still may not click it itself.
    key = display.eval("""Main.messageTray.getSources().flatMap(s => s.notifications)
        .map(n => n._defaultActionTarget.unpack())[0]""")
    forged = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "io.quorbit.desktop.beta", "--object-path",
         "/io/quorbit/desktop/beta", "--method", "org.freedesktop.Application.ActivateAction",
         "notification-clicked", f"[<'{key}'>]", "{}"],
        env={"DBUS_SESSION_BUS_ADDRESS": display.bus_address, "PATH": "/usr/bin:/bin"},
        capture_output=True, text=True)
    assert "AccessDenied" in forged.stderr

    display.click_notification("New lead")
    admin.wait_for_page(href=LEAD)
    assert app.stdout.items().count("[Quorbit Desktop] notification clicked") == 1


def test_a_second_launch_with_a_launchers_token_brings_the_window_to_the_front(
        launch_app, admin, display, other_window, user_environment, program):
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    other_window.activate()

    token = display.launch_token(DESKTOP_ID)
    second = subprocess.run([str(program)], env=user_environment | {
        "DBUS_SESSION_BUS_ADDRESS": display.bus_address, "XDG_ACTIVATION_TOKEN": token},
        capture_output=True, text=True, timeout=30)
    assert second.returncode == 0, second.stderr
    wait_until(lambda: main.has_focus, what="the admin window in front")
    assert attention_requests(display) == []


def test_a_second_launch_without_a_token_leaves_the_focus_where_it_is(
        launch_app, admin, display, other_window, user_environment, program):
    # GNOME Shell gives focus only with a token it made; a launch from a terminal has none. The
    # second copy returns once the running one has handled the launch.
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    other_window.activate()

    second = subprocess.run([str(program)], env=user_environment | {
        "DBUS_SESSION_BUS_ADDRESS": display.bus_address}, capture_output=True, text=True, timeout=30)
    assert second.returncode == 0, second.stderr
    assert other_window.has_focus and not main.has_focus


def test_the_tray_icon_in_the_top_bar_opens_its_menu_and_new_window_opens_one(app, admin, display):
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    key = wait_until(lambda: display.tray_icon(app.process.pid), 30, "the program's icon in the top bar")
    def open_items():
        return display.eval(f"""(() => {{ const menu = Main.panel.statusArea['{key}'].menu;
            return menu.isOpen ? menu._getMenuItems().filter(i => i.label).map(i => i.label.text) : null; }})()""")

    # The icon may still move along the bar as the click lands (the one before it going): as a
    # user would, click it again where it is now while its menu is not open.
    items = None
    for _ in range(3):
        display.click_at(*display.actor_centre(f"Main.panel.statusArea['{key}']"))
        try:
            items = wait_until(open_items, 5, "the tray menu open")
            break
        except TimeoutError:
            continue
    assert items is not None, "the tray menu did not open after three clicks on its icon"
    assert "New Window" in [item.replace("_", "") for item in items]

    display.click_at(*display.actor_centre(f"""Main.panel.statusArea['{key}'].menu._getMenuItems()
        .find(i => i.label && i.label.text.replace('_', '') === 'New Window')"""))
    windows = app.wait_for_windows(2)
    [new] = [window for window in windows if window != main]
    wait_until(lambda: new.has_focus, what="the new window in front")


def test_a_double_click_on_the_tray_icon_in_the_top_bar_brings_the_closed_window_back(app, admin, display):
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    key = wait_until(lambda: display.tray_icon(app.process.pid), 30, "the program's icon in the top bar")
    main.close()
    app.wait_for_windows(0)

    # The extension takes the second click as the item's activation; a window shown again is a
    # new one to Mutter.
    display.double_click_at(*display.actor_centre(f"Main.panel.statusArea['{key}']"))
    [back] = app.wait_for_windows(1)
    assert (back.title, back.application) == ("Quorbit Beta", DESKTOP_ID)
    wait_until(lambda: back.has_focus, what="the window in front")
    # The same page all along: nothing was loaded again.
    assert len([report for report in admin.reports.items() if report.kind == "loaded"]) == 1
    wait_until(lambda: not display.eval(f"Main.panel.statusArea['{key}'].menu.isOpen"), what="no menu left open")


# A page that holds what the user typed and says so when it is about to go, as admin forms do.
UNSAVED = html_page("Edit lead", '<textarea id="note" style="width:90vw;height:80vh"></textarea><script>'
                    'addEventListener("beforeunload", e => { if (note.value) { e.preventDefault(); '
                    'e.returnValue = ""; } });</script>')


def test_quit_asks_a_page_with_unsaved_input_and_leave_ends_the_program(launch_app, admin, display):
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    main.click()  # into the note, which fills the window
    wait_until(lambda: page.run("return document.activeElement === note"), what="the note focused")
    # (The first key after the click may go to GTK's Wayland input method, which takes it.)
    main.type("call back")
    wait_until(lambda: page.run("return note.value").endswith("back"), what="the typed note")

    main.press("ctrl+q")
    question = wait_until(lambda: next((window for window in app.windows()
                                        if window != main and window.title == ADMIN_HOST), None),
                          what="the page's question")
    question.press("alt+l")  # Leave
    assert app.process.wait(15) == 0


def test_a_screen_reader_finds_the_application_by_its_name_and_the_page_in_its_window(
        launch_app, admin, screen_reader):
    app = launch_app()
    app.wait_for_windows()
    admin.wait_for_page(href=START)
    tree = screen_reader.wait_for(app.pid, lambda tree: any(frame.find(role="document web")
                                                            for frame in tree.children),
                                  what="the window with its page")
    assert tree.name == "Quorbit Beta"
    [frame] = tree.children
    assert (frame.role, frame.name) == ("frame", "Quorbit Beta")
    assert frame.find(role="menu bar") is not None
    assert frame.find(role="document web").name == "Quorbit admin"


def transient_parent(display, window) -> int | None:
    """The id of the window Mutter keeps `window` on top of (a dialog's parent)."""
    return display.eval(f"""(() => {{ const w = global.display.list_all_windows()
        .find(w => w.get_id() == {window.window_id}); const parent = w && w.get_transient_for();
        return parent ? parent.get_id() : null; }})()""")


@pytest.fixture(scope="session")
def update_builds(build_dir):
    """The update tests' builds (test_updates.py), which trust the feed's test key."""
    return make_builds(build_dir)


@pytest.fixture
def update_work():
    directory = workspace()
    yield directory
    remove(directory)


def test_a_downloaded_update_asks_to_restart_in_a_window_of_the_program_and_later_postpones_it(
        launch_app, admin, display, update_builds, update_work, screen_reader):
    # The older build's release package unpacked into a folder of its own, as a user installs it;
    # the shell still ties its windows to the desktop entry of the session's installed copy.
    _, package = Feed(admin, update_builds, update_work / "installing").release_files(
        install_tree(update_builds.old, update_work / "old/quorbit", "old"), update_builds.old_version)
    installed = unpack_release(package, update_work / "apps/quorbit")
    version = update_builds.new_version
    Feed(admin, update_builds, update_work).publish(
        install_tree(update_builds.new, update_work / "new/quorbit", "new"), version)
    launch_app.program = installed / PROGRAM
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_UPDATE_CHECK)

    prompt = wait_until(lambda: next((window for window in app.windows() if window != main), None),
                        what="the restart prompt")
    assert (prompt.title, prompt.application) == ("Quorbit Beta", DESKTOP_ID)
    assert transient_parent(display, prompt) == main.window_id
    tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(name="Restart now"), what="the prompt's buttons")
    [dialog] = [frame for frame in tree.children if frame.find(name="Restart now")]
    assert dialog.name == "Quorbit Beta"
    assert dialog.find(name="A new version of Quorbit Beta is ready. Restart to update?") is not None
    assert [button.name for button in dialog.find_all(role="push button")] == ["Later", "Restart now"]

    prompt.press("alt+l")
    app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")
    wait_until(lambda: app.windows() == [main], what="the prompt gone")
    assert not [line for line in app.stdout.items() if "installing" in line]
    assert app.is_running()


# A page whose whole window is a file input, counting what the input tells it.
FILE_INPUT = html_page("Import leads", """
<input id="file" type="file" accept=".csv,text/csv"
       style="position:fixed;inset:0;width:100%;height:100%;font-size:40px">
<script>
let changes = 0, cancels = 0;
file.addEventListener("change", () => changes++);
file.addEventListener("cancel", () => cancels++);
</script>""")


def test_a_file_input_opens_gtks_file_chooser_on_the_window_and_escape_closes_it_with_the_page_working(
        launch_app, admin, display):
    admin.add_page(ADMIN_HOST, "/admin/", FILE_INPUT)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    for attempt in (1, 2):  # the second shows that the page still answers a click after the first
        main.click()
        chooser = wait_until(lambda: next((window for window in app.windows() if window != main), None),
                             what=f"the file chooser (opening {attempt})")
        # A modal dialog of the program's, on top of the window the click was in.
        assert display.window(chooser.window_id)["type"] == MODAL_DIALOG
        assert chooser.application == DESKTOP_ID
        assert transient_parent(display, chooser) == main.window_id
        wait_until(lambda: chooser.has_focus, what="the file chooser focused")

        # The program's first key press in this session may go to GTK's Wayland input method
        # (there is no IBus here) and be lost, as in the unsaved-input test: Escape again while the
        # chooser stays.
        for _ in range(3):
            if not chooser.is_viewable:
                break
            chooser.press("Escape")
            try:
                wait_until(lambda: app.windows() == [main], 5, "the file chooser closed")
                break
            except TimeoutError:
                pass
        assert app.windows() == [main]
        wait_until(lambda: main.has_focus, what="the window focused again")
        wait_until(lambda: page.run("return cancels") == attempt, what="the page told of the cancel")
    assert page.run("return changes") == 0
