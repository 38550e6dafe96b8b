"""Where the desktop serves org.gtk.Notifications (GNOME Shell does), the program shows its
notifications there, and a click comes back as an activation of the application; where that
service does not know the program, it goes back to org.freedesktop.Notifications. A stand-in
serves it here; `desktop/test_gnome_shell.py` has the real one."""

import subprocess

import pytest

from harness.admin.content import html_page
from harness.admin.fixture_pages import serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.app_notification_server import AppNotificationServer
from test_notifications import LEAD, START, clicked_lines, show_notification

REFUSAL = ("[Quorbit Desktop] the desktop's application notifications refused this program "
           "(GDBus.Error:org.gtk.Notifications.InvalidApp: The app by ID \"io.quorbit.desktop.beta\" "
           "could not be found); showing notifications through org.freedesktop.Notifications")


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)


@pytest.fixture
def start_app_notification_server(session_bus):
    servers: list[AppNotificationServer] = []

    def start(refuse: bool = False) -> AppNotificationServer:
        servers.append(AppNotificationServer.start(session_bus.address, refuse))
        return servers[-1]

    yield start
    for server in servers:
        server.stop()


def test_a_notification_goes_to_the_application_service_and_only_its_click_opens_the_page(
        launch_app, admin, session_bus, start_app_notification_server, notification_server, other_window):
    service = start_app_notification_server()
    admin.add_page(ADMIN_HOST, "/admin/leads/7", html_page("Lead 7", "Jane Doe"))
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    show_notification(page, "New lead", "Jane <b>Doe</b> & Co", "lead-7", "/admin/leads/7")
    added = service.added.wait_for(lambda _: True, 10)
    app.wait_for_stdout("[Quorbit Desktop] notification shown")
    assert added["app_id"] == "io.quorbit.desktop.beta"
    assert {key: added["notification"][key] for key in ("title", "body", "default-action", "priority")} == {
        "title": "New lead", "body": "Jane <b>Doe</b> & Co", "default-action": "app.notification-clicked",
        "priority": "normal"}
    assert added["notification"]["default-action-target"] == added["id"]
    assert notification_server.notifications() == []

    # Another program on the bus that learnt the key still may not click it.
    forged = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "io.quorbit.desktop.beta", "--object-path",
         "/io/quorbit/desktop/beta", "--method", "org.freedesktop.Application.ActivateAction",
         "notification-clicked", f"[<'{added['id']}'>]", "{}"],
        env={"DBUS_SESSION_BUS_ADDRESS": session_bus.address, "PATH": "/usr/bin:/bin"},
        capture_output=True, text=True)
    assert "AccessDenied" in forged.stderr
    assert service.click({"id": added["id"]}) == {"event": "activated"}
    admin.wait_for_page(href=LEAD)
    assert clicked_lines(app) == ["[Quorbit Desktop] notification clicked"]


def test_a_service_that_does_not_know_the_program_hands_it_to_org_freedesktop_notifications_once_said(
        launch_app, admin, start_app_notification_server, notification_server, other_window):
    start_app_notification_server(refuse=True)
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    show_notification(page, "New lead", "", "lead-7", "/admin/leads/7")
    notification_server.wait_for_notify()
    show_notification(page, "Another lead", "", "lead-8", "/admin/leads/8")
    notification_server.wait_for_notify(lambda notify: notify["summary"] == "Another lead")
    assert [line for line in app.stderr.items() if "application notifications" in line] == [REFUSAL]
    notification_server.click(notification_server.notifications()[0]["id"])
    admin.wait_for_request(host=ADMIN_HOST, path="/admin/leads/7")
