"""Faults and hostile input: a page's oversized or malformed calls, a crashed web process, an
unreachable admin, a notification server that changes, floods of windows and hand-overs, popups
and downloads. Each must leave the program running, with one clear line."""

import json

import pytest

from harness.admin.fixture_pages import serve_plain_start_page
from harness.admin.site import ADMIN_HOST

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)


def call_show_notification(page, arguments: str) -> dict:
    """Calls show_notification from the page with `arguments`, a script expression that the page
    evaluates itself (so a huge text is built in the page, not sent to it)."""
    return page.run(
        f"return await window.__QUORBIT_INTERNALS__.invoke('show_notification', {arguments})"
        ".then(value => ({resolved: true, value}), error => ({resolved: false, error: String(error)}));",
        timeout=60,
    )


def test_an_oversized_notification_call_is_refused_and_the_next_one_is_shown(
        launch_app, admin, start_notification_server, other_window):
    # A markup server: escaping 34 Mi of "<" would make a Notify message of about 136 MiB, past
    # the bus's limit, which closes the connection that sends it.
    server = start_notification_server(("body", "actions", "body-markup"))
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    huge = call_show_notification(
        page, "{title: 'Huge', body: '<'.repeat(34 * 1024 * 1024), id: 'huge', openUrl: null}")
    assert huge == {"resolved": False, "error": (
        "argument `body` of command `show_notification` is too long: 35651584 bytes, at most 65536")}
    assert app.wait_for_stderr("call refused") == (
        "[Quorbit Desktop] call refused on window main: argument `body` of command `show_notification` "
        "is too long: 35651584 bytes, at most 65536")

    at_caps = call_show_notification(
        page, "{title: 'T'.repeat(1024), body: '<'.repeat(65536), id: 'i'.repeat(1024), openUrl: null}")
    assert at_caps == {"resolved": True, "value": None}
    notify = server.wait_for_notify()
    assert notify["summary"] == "T" * 1024 and notify["body"] == "&lt;" * 65536
    assert app.is_running()
    assert not [call for call in server.notifications() if call["summary"] == "Huge"]
