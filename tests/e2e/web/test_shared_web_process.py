"""All admin windows run their pages in one web process, which saves a whole process per window:
each window's page calls still reach the program as that window's own, popups stay outside the
bridge, and a crash of the shared process brings every window back into one new process."""

import os
import signal

import pytest

from harness import processes
from harness.admin.content import html_page
from harness.admin.fixture_pages import serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.bridge import Answer, invoke, window_label
from harness.gesture import run_on_click
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)


def notification(title: str) -> dict:
    return {"title": title, "body": "", "id": None, "openUrl": None}


def open_admin_windows(app, admin, count: int) -> list:
    """Opens admin windows until there are `count`, each on its own start URL (?window=N) from a
    click in the first; gives their loaded pages, the first window's first."""
    [main] = app.wait_for_windows()
    pages = [admin.wait_for_page(href=START)]
    for number in range(2, count + 1):
        run_on_click(pages[0], main, f"window.open('/admin/?window={number}', '_blank');")
        pages.append(admin.wait_for_page(href=f"{START}?window={number}"))
    app.wait_for_windows(count)
    return pages


def one_web_process(app, other_than: int | None = None) -> int:
    """The program's one web process, once there is exactly one (and it is not `other_than`)."""
    def single() -> int | None:
        pids = processes.web_processes(app.pid)
        return pids[0] if len(pids) == 1 and pids[0] != other_than else None
    return wait_until(single, what="exactly one web process")


def test_two_admin_windows_share_one_web_process_each_call_is_its_own_windows_and_a_popup_gets_no_bridge(
        launch_app, admin, notification_server, other_window):
    sign_in = "https://accounts.google.com/o/oauth2/auth"
    callback = f"https://{ADMIN_HOST}/auth/callback"
    admin.add_page("accounts.google.com", "/o/oauth2/auth", html_page("Sign in", ""))
    admin.add_page(ADMIN_HOST, "/auth/callback", html_page("Signed in", ""))
    app = launch_app()
    pages = open_admin_windows(app, admin, 2)
    one_web_process(app)
    other_window.activate()

    # The windows show different URLs, and a call is checked against the URL of the window it
    # arrives on: a call that reached the other window's bridge would be refused.
    for page, label in zip(pages, ["main", "main-1"]):
        assert window_label(page) == label
        assert invoke(page, "show_notification", notification(f"from {label}")) == Answer(True)
    wait_until(lambda: len(notification_server.notifications()) == 2, what="two notifications")
    assert sorted(call["summary"] for call in notification_server.notifications()) == ["from main", "from main-1"]

    # A popup of the second window, back on the admin host at the end of a sign-in, is still not
    # an admin window.
    second_window = app.windows()[1]
    run_on_click(pages[1], second_window, f"window.open({sign_in!r}, 'sign-in')")
    popup = admin.wait_for_page(href=sign_in)
    app.wait_for_windows(3)
    popup.run(f"location.href = {callback!r}")
    popup = admin.wait_for_page(href=callback)
    assert popup.report.data["globals"] == {"QUORBIT_APP_CONFIG": None, "QuorbitDesktop": None}
    assert popup.run("return typeof window.__QUORBIT_INTERNALS__") == "undefined"
    assert window_label(pages[1]) == "main-1"
    assert len(notification_server.notifications()) == 2


def test_killing_the_shared_web_process_brings_every_window_back_sharing_one_new_process(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    pages = open_admin_windows(app, admin, 3)
    shared = one_web_process(app)
    other_window.activate()
    since = len(admin.reports)

    os.kill(shared, signal.SIGKILL)
    assert app.wait_for_stderr("web process") == (
        "[Quorbit Desktop] the web process of 3 windows crashed (main, main-1, main-2); "
        "reloading main, main-1, main-2")
    reloaded = [admin.wait_for_page(href=page.href, since=since, timeout=20) for page in pages]
    one_web_process(app, other_than=shared)

    for page, label in zip(reloaded, ["main", "main-1", "main-2"]):
        assert window_label(page) == label
        assert invoke(page, "show_notification", notification(f"back in {label}")) == Answer(True)
    wait_until(lambda: len(notification_server.notifications()) == 3, what="three notifications")
    assert len(app.windows()) == 3 and app.is_running()
