"""Desktop notifications from admin pages: what reaches the notification server, when nothing
does, and what a click on a notification brings back."""

import json

import pytest

from harness.admin.content import html_page
from harness.admin.fixture_pages import serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.bridge import Answer, invoke, window_label
from harness.dunst import running_dunst
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)
LEAD = f"https://{ADMIN_HOST}/admin/leads/7"
BODY = 'Jane Doé <jane@example.org> & "Co"'


def show_notification(page, title, body, notification_id, open_url) -> None:
    """What the admin's push script does for a server event: the page bridge's call."""
    arguments = ", ".join(json.dumps(value) for value in (title, body, notification_id, open_url))
    page.run(f"QuorbitDesktop.showNotification({arguments});")


def clicked_lines(app) -> list[str]:
    return [line for line in app.stdout.items() if line == "[Quorbit Desktop] notification clicked"]


@pytest.mark.parametrize("capabilities, body_sent", [
    pytest.param(("body", "actions"), BODY, id="plain-text-server"),
    pytest.param(("body", "actions", "body-markup"), "Jane Doé &lt;jane@example.org&gt; &amp; &quot;Co&quot;",
                 id="markup-server"),
    pytest.param(None, BODY, id="server-that-cannot-list-its-capabilities"),
])
def test_a_notification_from_an_admin_page_reaches_the_server_once_in_the_apps_name(
        launch_app, admin, start_notification_server, other_window, capabilities, body_sent):
    server = start_notification_server(capabilities)
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    show_notification(page, "New lead", BODY, 7, "/admin/leads/7")
    server.wait_for_notify()
    app.wait_for_stdout("[Quorbit Desktop] notification shown")

    assert app.wait_for_stdout("show-notification requested") == (
        f"[Quorbit Desktop] show-notification requested, id=7, title=New lead, bodyLength={len(BODY)}")
    # The server's capabilities are asked first: they decide how the body is written.
    assert [call["method"] for call in server.calls.items()] == ["GetCapabilities", "Notify"]
    [notify] = server.notifications()
    assert {key: notify[key] for key in ("app_name", "replaces_id", "summary", "body", "actions")} == {
        "app_name": "Quorbit Beta", "replaces_id": 0, "summary": "New lead", "body": body_sent,
        "actions": ["default", "Open"],
    }
    assert notify["hints"]["desktop-entry"] == "io.quorbit.desktop.beta"


def test_the_same_notification_from_two_admin_windows_is_shown_once_and_one_without_id_each_time(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    [main] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    main.press("ctrl+n")
    app.wait_for_windows(2)
    second = admin.wait_for_page(lambda report: report.data["page"] != first.id, href=START)
    other_window.activate()

    # Every admin window runs its own push subscription, so one server event reaches each.
    for page in (first, second):
        show_notification(page, "New lead", "Jane Doe wants a demo", "lead-7", "/admin/leads/7")
    app.wait_for_stdout("[Quorbit Desktop] notification skipped: id lead-7 already shown")
    for page in (first, second):
        show_notification(page, "Reminder", "Call Jane", None, None)
    wait_until(lambda: len(notification_server.notifications()) >= 3, what="three notifications")

    app.wait_for_stdout("[Quorbit Desktop] notification shown")
    assert sorted(call["summary"] for call in notification_server.notifications()) == [
        "New lead", "Reminder", "Reminder"]


def test_while_an_admin_window_has_focus_no_notification_is_shown_and_its_id_stays_used(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    main.activate()

    def call(notification_id: str) -> Answer:
        return invoke(page, "show_notification",
                      {"title": f"Lead {notification_id}", "body": "", "id": notification_id, "openUrl": None})

    assert call("lead-1") == Answer(True, None)
    app.wait_for_stdout("[Quorbit Desktop] notification skipped: a QRB window has focus")

    other_window.activate()
    assert call("lead-1") == Answer(True, None)
    app.wait_for_stdout("[Quorbit Desktop] notification skipped: id lead-1 already shown")
    assert call("lead-2") == Answer(True, None)
    notification_server.wait_for_notify()
    assert [notify["summary"] for notify in notification_server.notifications()] == ["Lead lead-2"]


def test_a_click_loads_the_notifications_page_in_the_most_recently_focused_window_and_brings_it_back(
        launch_app, admin, notification_server, other_window):
    admin.add_page(ADMIN_HOST, "/admin/leads/7", html_page("Lead 7", "Jane Doe"))
    app = launch_app()
    [main] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    main.press("ctrl+n")
    _, second_window = app.wait_for_windows(2)
    second = admin.wait_for_page(lambda report: report.data["page"] != first.id, href=START)
    second_window.activate()
    main.activate()  # the most recently focused admin window
    other_window.activate()

    # The event reached the other window's page; the click still goes to the recent one.
    show_notification(second, "New lead", "Jane Doe wants a demo", "lead-7", "/admin/leads/7")
    notify = notification_server.wait_for_notify()
    main.minimize()
    wait_until(lambda: main.is_minimized, what="the main window minimised")

    notification_server.click(notify["id"])
    lead = admin.wait_for_page(href=LEAD)
    assert window_label(lead) == "main"
    wait_until(lambda: not main.is_minimized and main.has_focus, what="the main window restored and focused")
    assert clicked_lines(app) == ["[Quorbit Desktop] notification clicked"]
    assert second.run("return location.href") == START
    assert len(app.windows()) == 2


def test_a_click_forged_by_another_bus_connection_or_for_an_id_never_shown_is_ignored(
        launch_app, admin, notification_server, other_window):
    admin.add_page(ADMIN_HOST, "/admin/leads/7", html_page("Lead 7", "Jane Doe"))
    admin.add_page(ADMIN_HOST, "/admin/forged", html_page("Forged", ""))
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()
    show_notification(page, "Forged", "", "forged", "/admin/forged")
    forged = notification_server.wait_for_notify()
    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    real = notification_server.wait_for_notify(lambda notify: notify["id"] != forged["id"])

    program = forged["sender"]
    notification_server.forge_click(forged["id"], program, broadcast=True)
    notification_server.forge_click(forged["id"], program, broadcast=False)
    notification_server.click(real["id"] + 100)
    notification_server.click(real["id"])  # the server's own click comes last

    admin.wait_for_page(href=LEAD)
    assert clicked_lines(app) == ["[Quorbit Desktop] notification clicked"]
    assert not [request for request in admin.requests.items() if request.path_only == "/admin/forged"]


def test_a_click_brings_a_window_the_user_never_touched_to_the_front(
        launch_app, admin, notification_server, other_window):
    # Under Wayland the compositor gives focus only with a token it trusts: the notification
    # server's, since the program has seen no input of the user's to ask for one of its own.
    admin.add_page(ADMIN_HOST, "/admin/leads/7", html_page("Lead 7", "Jane Doe"))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()
    show_notification(page, "New lead", "Jane Doe wants a demo", "lead-7", "/admin/leads/7")
    notify = notification_server.wait_for_notify()

    notification_server.click(notify["id"])
    admin.wait_for_page(href=LEAD)
    wait_until(lambda: main.has_focus, what="the main window in front")


def test_with_dunst_a_notification_is_shown_and_its_action_opens_the_page_in_front(
        launch_app, admin, user_environment, session_bus, other_window, display):
    admin.add_page(ADMIN_HOST, "/admin/leads/7", html_page("Lead 7", "Jane Doe"))
    with running_dunst(user_environment | {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}) as dunst:
        app = launch_app()
        [main] = app.wait_for_windows()
        page = admin.wait_for_page(href=START)
        other_window.activate()

        show_notification(page, "New lead", "Jane Doe wants a demo", "lead-7", "/admin/leads/7")
        app.wait_for_stdout("[Quorbit Desktop] notification shown")
        wait_until(lambda: dunst.displayed() == 1, what="dunst showing one notification")

        dunst.control("action", "0")
        app.wait_for_stdout("[Quorbit Desktop] notification clicked")
        admin.wait_for_page(href=LEAD)
        # Debian's dunst (1.9) hands no activation token over with the click, and without one a
        # Wayland compositor leaves the focus where it is.
        if display.kind == "x11":
            wait_until(lambda: main.has_focus, what="the admin window in front")
