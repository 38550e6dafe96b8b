"""The page bridge: which pages may call which native commands, what a refused or malformed call
gives back, and what pages get when they ask for permissions themselves."""

import pytest

from harness.admin.content import html_page
from harness.admin.fixture_pages import frame, serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.bridge import Answer, invoke, refusal
from harness.gesture import run_on_click

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)


def notification_arguments(title: str) -> dict:
    return {"title": title, "body": "Jane Doe wants a demo", "id": None, "openUrl": None}


def requested_titles(app) -> list[str]:
    """The titles of the show_notification calls the program accepted, from its log."""
    return [line.split("title=", 1)[1].rsplit(", bodyLength=", 1)[0]
            for line in app.stdout.items() if "show-notification requested" in line]


def notify_summaries(server) -> list[str]:
    return [call["summary"] for call in server.notifications()]


def test_show_notification_from_any_page_but_the_admin_host_is_refused_and_never_reaches_the_server(
        launch_app, admin, notification_server, other_window):
    outside = ["https://other.quorbit.io/admin/", "https://accounts.google.com/signin/v2"]
    admin.add_page("other.quorbit.io", "/admin/", html_page("Another admin host", ""))
    admin.add_page("accounts.google.com", "/signin/v2", html_page("Sign in", ""))
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()  # so that an accepted call would notify

    for href in outside:
        page.run(f"location.href = {href!r}")
        page = admin.wait_for_page(href=href)
        answer = invoke(page, "show_notification", notification_arguments(href))
        assert answer == Answer(False, error=refusal("show_notification", "main", href))
    # Back on the admin host the same call is accepted: the refusals were about the pages.
    since = len(admin.reports)
    page.run(f"location.href = {START!r}")
    page = admin.wait_for_page(href=START, since=since)
    assert invoke(page, "show_notification", notification_arguments("on the admin host")) == Answer(True)

    notification_server.wait_for_notify()
    assert requested_titles(app) == ["on the admin host"]
    assert notify_summaries(notification_server) == ["on the admin host"]


CROSS_ORIGIN_FRAME_ATTEMPTS = """
const seen = {
  bridge: typeof window.__QUORBIT_INTERNALS__,
  handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorbitBridge),
};
try {
  seen.topBridge = typeof window.top.__QUORBIT_INTERNALS__.invoke;
} catch (error) {
  seen.topBridge = error.name;
}
// The event the top document's relay listens for, sent in the frame's own document.
const reply = new Promise((resolve) => {
  document.addEventListener("quorbit:bridge-reply", (event) => resolve(event.detail));
  setTimeout(() => resolve(null), 500);
});
document.dispatchEvent(new CustomEvent("quorbit:bridge-call", { detail: JSON.stringify({
  id: 1, command: "show_notification",
  args: { title: "from a frame", body: "", id: null, openUrl: null },
}) }));
seen.reply = await reply;
return seen;
"""


def test_a_cross_origin_frame_in_an_admin_page_cannot_reach_the_bridge(launch_app, admin, notification_server,
                                                                       other_window):
    frames = ["https://www.youtube.com/embed/abc123", "https://other.quorbit.io/admin/widget"]
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Admin", "".join(frame(src) for src in frames)))
    admin.add_page("www.youtube.com", "/embed/abc123", html_page("Player", ""))
    admin.add_page("other.quorbit.io", "/admin/widget", html_page("Widget", ""))
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    for src in frames:
        seen = admin.wait_for_page(href=src).run(CROSS_ORIGIN_FRAME_ATTEMPTS)
        assert seen == {"bridge": "undefined", "handler": "undefined", "topBridge": "SecurityError",
                        "reply": None}, src
    assert invoke(page, "show_notification", notification_arguments("from the top document")) == Answer(True)

    notification_server.wait_for_notify()
    assert requested_titles(app) == ["from the top document"]
    assert notify_summaries(notification_server) == ["from the top document"]


REFUSED_COMMANDS = ["notifications.show", "notifications.request_permission", "process.exit", "process.restart",
                    "window.close", "event.emit", "dialog.message", "updater.check"]


def test_an_admin_page_may_call_no_command_but_show_notification_and_the_permission_query(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    [window] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    for command in REFUSED_COMMANDS:
        answer = invoke(page, command, {"title": "Quorbit", "body": "refused", "code": 0})
        assert answer == Answer(False, error=refusal(command, "main", START)), command
    assert invoke(page, "notifications.permission_query") == Answer(True, True)

    assert app.is_running() and app.windows() == [window]
    assert notification_server.calls.items() == []
    assert requested_titles(app) == []


WRONG_ARGUMENTS = [
    ({"title": 42}, "title", "number"),
    ({"body": True}, "body", "boolean"),
    ({"id": {"value": 7}}, "id", "object"),
    ({"openUrl": ["/admin/leads/7"]}, "openUrl", "array"),
]


def test_a_show_notification_argument_of_the_wrong_type_is_rejected_naming_the_argument_and_the_command(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    for wrong, name, kind in WRONG_ARGUMENTS:
        answer = invoke(page, "show_notification", notification_arguments("wrong") | wrong)
        assert answer == Answer(False, error=(
            f"invalid argument `{name}` for command `show_notification`: expected a string or null, got {kind}"))
    assert invoke(page, "show_notification", notification_arguments("right")) == Answer(True)

    notification_server.wait_for_notify()
    assert requested_titles(app) == ["right"]
    assert notify_summaries(notification_server) == ["right"]


NOTIFICATION_PERMISSION = """
const deadline = Date.now() + 5000;
while (Notification.permission !== "granted" && Date.now() < deadline) {
  await new Promise((resolve) => setTimeout(resolve, 50));
}
return Notification.permission;
"""

REFUSED_PAGE_REQUESTS = """
const seen = {};
seen.notificationError = await new Promise((resolve) => {
  const notification = new Notification("from the web interface", { body: "refused" });
  notification.onerror = () => resolve(true);
  setTimeout(() => resolve(false), 2000);
});
seen.requestPermission = await Notification.requestPermission().then(
  (value) => "resolved " + value, (error) => "rejected " + error);
seen.geolocation = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
  () => resolve("granted"), (error) => resolve(error.code === error.PERMISSION_DENIED ? "denied" : error.message)));
return seen;
"""


def test_every_admin_window_sees_notifications_permitted_but_cannot_show_or_ask_for_them_and_is_denied_its_location(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    pages = [page]
    for _ in range(3):
        since = len(admin.reports)
        run_on_click(page, main, "window.open('/admin/', '_blank');")
        pages.append(admin.wait_for_page(href=START, since=since))
    app.wait_for_windows(4)
    other_window.activate()

    # Every window's document starts on its own, with its own page process; each must see it.
    for number, each in enumerate(pages):
        assert each.run(NOTIFICATION_PERMISSION, timeout=15) == "granted", f"window {number + 1}"

    assert page.run(REFUSED_PAGE_REQUESTS, timeout=20) == {
        "notificationError": True,
        "requestPermission": "rejected " + refusal("notifications.request_permission", "main", START),
        "geolocation": "denied",
    }
    assert invoke(page, "show_notification", notification_arguments("through the bridge")) == Answer(True)
    notification_server.wait_for_notify()
    assert notify_summaries(notification_server) == ["through the bridge"]


def test_a_popup_gets_no_bridge_even_when_it_comes_back_to_the_admin_host(launch_app, admin, notification_server,
                                                                          other_window):
    """The sign-in provider's popup ends on an admin page when sign-in is done; the popup is still
    not an admin window. (An http callback never loads in a popup: it goes to the browser.)"""
    sign_in = "https://accounts.google.com/o/oauth2/auth"
    callbacks = ["https://beta.quorbit.io/auth/callback", "https://beta.quorbit.io/auth/callback?again"]
    admin.add_page("accounts.google.com", "/o/oauth2/auth", html_page("Sign in", ""))
    admin.add_page(ADMIN_HOST, "/auth/callback", html_page("Signed in", ""))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    run_on_click(page, main, f"window.open({sign_in!r}, 'sign-in')")
    popup = admin.wait_for_page(href=sign_in)
    app.wait_for_windows(2)
    other_window.activate()

    attempt = ("if (!window.__QUORBIT_INTERNALS__) return 'no bridge';"
               "return await window.__QUORBIT_INTERNALS__.invoke('show_notification', "
               "{title: location.href, body: '', id: null, openUrl: null}).then(() => 'resolved', String);")
    for href in callbacks:
        popup.run(f"location.href = {href!r}")
        popup = admin.wait_for_page(href=href)
        assert popup.report.data["globals"] == {"QUORBIT_APP_CONFIG": None, "QuorbitDesktop": None}, href
        assert popup.run(attempt) != "resolved", href
    assert invoke(page, "show_notification", notification_arguments("from the admin window")) == Answer(True)

    notification_server.wait_for_notify()
    assert notify_summaries(notification_server) == ["from the admin window"]


def test_half_of_a_surrogate_pair_in_an_argument_arrives_as_a_replacement_character(
        launch_app, admin, notification_server, other_window):
    """Page text can hold half an emoji (a string cut in the wrong place); the call must still go
    through rather than be refused as malformed."""
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()
    answer = page.run(
        "return await window.__QUORBIT_INTERNALS__.invoke('show_notification', "
        "{title: 'cut \\ud83d', body: '\\udc4d end', id: null, openUrl: null})"
        ".then(() => 'resolved', String);")
    assert answer == "resolved"
    notification_server.wait_for_notify()
    [call] = notification_server.notifications()
    assert (call["summary"], call["body"]) == ("cut \ufffd", "\ufffd end")
