"""Server push to desktop notifications: the push script the program evaluates in admin pages
subscribes, with the page's own pusher-js, to the user's private channel on the fixture admin's
push server; what one broadcast then becomes on the desktop, and when the script stays out."""

import json

import pytest

from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until
from harness.push.pages import push_admin_page
from harness.push.server import USER_ID, user_channel

PREFIX = "[Quorbit Desktop Push] "
INJECTED = "[Quorbit Desktop] did-finish-load, injecting chat notifications"
CHANNEL = user_channel(USER_ID)
ADMIN = f"https://{ADMIN_HOST}/admin/"


def focused_link(href: str, target: str = "") -> str:
    """A link that has keyboard focus once the page has loaded, so that Return follows it."""
    target_attribute = f' target="{target}"' if target else ""
    return (f'<a id="go" href="{href}"{target_attribute}>{href}</a>'
            '<script>addEventListener("load", () => document.getElementById("go").focus());</script>')


def push_lines(admin, href: str | None = None) -> list[str]:
    """The push script's console lines (after the prefix) from the page at href, or all pages."""
    return [report.data["text"].removeprefix(PREFIX) for report in admin.reports.items()
            if report.kind == "console" and report.data["text"].startswith(PREFIX)
            and (href is None or report.data["href"] == href)]


def wait_for_push_line(admin, text: str, *, href: str = ADMIN, timeout: float = 15, since: int = 0) -> dict:
    """The report of the first console line of the push script at href that starts with text."""
    return admin.wait_for_report(
        "console", lambda report: report.data["href"] == href and report.data["text"].startswith(PREFIX + text),
        timeout=timeout, since=since).data


def wait_for_focus(admin, href: str, focused: bool) -> None:
    """Waits until the page at href last reported that it has (or has not) focus."""
    def state() -> bool | None:
        reports = [report.data for report in admin.reports.items() if report.kind == "focus" and report.data["href"] == href]
        return max(reports, key=lambda data: data["t"])["focused"] if reports else None

    wait_until(lambda: state() is focused, what=f"the page at {href} reporting focused={focused}")


def switch_away(other_window, admin, *hrefs: str) -> None:
    """Gives focus to another application's window, and waits until the admin pages know it."""
    other_window.activate()
    for href in hrefs:
        wait_for_focus(admin, href, False)


def open_second_window(app, admin, first) -> None:
    """Follows the first page's focused target=_blank link into a second admin window."""
    first.press("Return")
    app.wait_for_windows(2)
    admin.push.wait_for_subscribers(CHANNEL, 2)


@pytest.fixture
def push(admin):
    return admin.push


def test_with_two_admin_windows_a_broadcast_shows_once_and_only_while_neither_window_has_focus(
        launch_app, admin, push, notification_server, other_window):
    admin.add_page(ADMIN_HOST, "/admin/", push_admin_page(body=focused_link("/admin/second", "_blank")))
    admin.add_page(ADMIN_HOST, "/admin/second", push_admin_page("Second admin window"))
    app = launch_app()
    [first] = app.wait_for_windows(1)
    push.wait_for_subscribers(CHANNEL, 1)
    open_second_window(app, admin, first)
    assert {connection.host for connection in push.open_connections()} == {ADMIN_HOST}
    wait_for_focus(admin, ADMIN + "second", True)

    # The focused page keeps it to itself; the other page hands it on, and the program holds it
    # back because an admin window has focus.
    assert push.broadcast(USER_ID, {"id": 500, "title": "While focused", "body": "x"}).sockets == 2
    wait_for_push_line(admin, "notification skipped: document has focus", href=ADMIN + "second")
    app.wait_for_stdout("notification skipped: a QRB window has focus")

    switch_away(other_window, admin, ADMIN + "second")
    push.broadcast(USER_ID, {"id": 501, "title": "New lead", "body": "Ada wants a demo"})
    notification_server.wait_for_notify(lambda call: call["summary"] == "New lead")
    app.wait_for_stdout("notification skipped: id 501 already shown")  # the second page's copy

    # The event held back while a window had focus stays remembered: it does not show later.
    push.broadcast(USER_ID, {"id": 500, "title": "While focused", "body": "x"})
    wait_for_push_line(admin, "notification skipped: id 500 already shown", href=ADMIN)
    app.wait_for_stdout("notification skipped: id 500 already shown")
    assert [(call["summary"], call["body"]) for call in notification_server.notifications()] == [
        ("New lead", "Ada wants a demo")]


def test_an_event_its_page_skipped_while_focused_shows_when_it_comes_again_after_focus_left(
        launch_app, admin, push, notification_server, other_window):
    app = launch_app()  # on the fixture's own start page, as the demo shows it
    app.wait_for_windows(1)
    push.wait_for_subscribers(CHANNEL, 1)
    wait_for_focus(admin, ADMIN, True)

    push.broadcast(USER_ID, {"id": "lead-9", "title": "Lead 9"})
    wait_for_push_line(admin, "notification skipped: document has focus")
    switch_away(other_window, admin, ADMIN)
    push.broadcast(USER_ID, {"id": "lead-9", "title": "Lead 9"})

    notification_server.wait_for_notify(lambda call: call["summary"] == "Lead 9")
    # The line was written before the call, but its reader may not have taken it in yet.
    app.wait_for_stdout("show-notification requested, id=lead-9")
    assert [line for line in app.stdout.items() if "show-notification requested" in line] == [
        "[Quorbit Desktop] show-notification requested, id=lead-9, title=Lead 9, bodyLength=16"]


GRINNING = "\U0001F600"  # two UTF-16 units

PAYLOADS = [
    # payload, the notification's (title, body)
    ({"title": "New lead", "body": "Ada wants a demo"}, ("New lead", "Ada wants a demo")),
    ({"body": "No title"}, ("Quorbit", "No title")),
    ({"title": "No body"}, ("No body", "New notification")),
    ({"title": "", "body": ""}, ("Quorbit", "New notification")),
    ({"body": "é" * 121}, ("Quorbit", "é" * 117 + "...")),
    ({"body": "x" * 120}, ("Quorbit", "x" * 120)),
    # 121 units in 61 characters: lengths count UTF-16 units, not characters.
    ({"body": "a" + GRINNING * 60}, ("Quorbit", "a" + GRINNING * 58 + "...")),
    # The 117th unit is the first half of a pair: the cut keeps no half character.
    ({"body": GRINNING * 59 + "abc"}, ("Quorbit", GRINNING * 58 + "...")),
]


def test_a_payload_without_title_or_body_gets_defaults_and_a_long_body_is_cut_to_120_utf16_units(
        launch_app, admin, push, notification_server, other_window):
    app = launch_app()  # on the fixture's own start page, as the demo shows it
    app.wait_for_windows(1)
    push.wait_for_subscribers(CHANNEL, 1)
    switch_away(other_window, admin, ADMIN)

    shown = []
    for number, (payload, _) in enumerate(PAYLOADS, 1):
        since = len(notification_server.calls)
        push.broadcast(USER_ID, {"id": number, **payload})
        call = notification_server.wait_for_notify(since=since)
        shown.append((call["summary"], call["body"]))
    assert shown == [expected for _, expected in PAYLOADS]
    # A numeric id reaches the program as text.
    app.wait_for_stdout(f"show-notification requested, id={len(PAYLOADS)}, title=Quorbit, bodyLength=")


def test_a_click_on_a_notification_opens_its_page_in_the_admin_window_focused_last(
        launch_app, admin, push, notification_server, other_window):
    admin.add_page(ADMIN_HOST, "/admin/", push_admin_page(body=focused_link("/admin/second", "_blank")))
    admin.add_page(ADMIN_HOST, "/admin/second", push_admin_page("Second admin window"))
    admin.add_page(ADMIN_HOST, "/admin/leads/7", push_admin_page("Lead 7"))
    app = launch_app()
    [first] = app.wait_for_windows(1)
    push.wait_for_subscribers(CHANNEL, 1)
    open_second_window(app, admin, first)
    wait_for_focus(admin, ADMIN + "second", True)
    first.activate()  # the first window is now the one focused last
    wait_for_focus(admin, ADMIN, True)
    switch_away(other_window, admin, ADMIN)

    push.broadcast(USER_ID, {"id": 900, "title": "Lead 7 replied", "open_url": "/admin/leads/7"})
    notification = notification_server.wait_for_notify(lambda call: call["summary"] == "Lead 7 replied")
    notification_server.click(notification["id"])

    app.wait_for_stdout("notification clicked")
    admin.wait_for_report("loaded", lambda report: report.data["href"] == ADMIN + "leads/7")
    wait_for_focus(admin, ADMIN + "leads/7", True)  # the window showing it has focus
    assert first.has_focus
    assert len(app.windows()) == 2  # no window was opened for it


def test_a_second_run_of_the_push_script_in_the_same_page_is_skipped_and_subscribes_nothing(
        launch_app, admin, push, default_handler):
    # Each of these links ends in the page that is already there, which finishes loading again
    # (the program evaluates the script once more): an answer without content, and redirects to
    # addresses that may not load in an admin window (http, another site), handed elsewhere.
    links = ["/admin/mark-read", "/admin/to-http", "/admin/to-example"]
    admin.add_page(ADMIN_HOST, "/admin/", push_admin_page(body="".join(
        f'<a href="{href}">{href}</a> ' for href in links
    ) + '<script>addEventListener("load", () => document.querySelector("a").focus());</script>'))
    admin.add_page(ADMIN_HOST, "/admin/mark-read", status=204)
    admin.add_page(ADMIN_HOST, "/admin/to-http", status=302, headers={"Location": f"http://{ADMIN_HOST}/admin/plain"})
    admin.add_page(ADMIN_HOST, "/admin/to-example", status=302, headers={"Location": "https://example.org/"})
    admin.add_page(ADMIN_HOST, "/admin/plain", push_admin_page("Plain"))
    admin.add_page("example.org", "/", push_admin_page("Example"))
    app = launch_app()
    [window] = app.wait_for_windows(1)
    push.wait_for_subscribers(CHANNEL, 1)

    for number, href in enumerate(links, 1):
        if number > 1:
            window.press("Tab")
        since = len(admin.reports)
        window.press("Return")
        admin.wait_for_request(host=ADMIN_HOST, path=href)
        wait_for_push_line(admin, "chat inject skipped: already initialized", since=since)

    assert app.stdout.items().count(INJECTED) == 1 + len(links)
    assert push_lines(admin).count(f"chat inject loaded, href={ADMIN}, hasPusher=true") == 1
    assert [line for line in push_lines(admin) if line.startswith("subscribed requested")] == [
        f"subscribed requested: {CHANNEL}"]
    assert len(push.connections) == len(push.subscriptions) == 1
    # Handed to the user's browser, which nothing asked for them on its way.
    default_handler.wait_for(f"http://{ADMIN_HOST}/admin/plain")
    default_handler.wait_for("https://example.org/")
    assert not [request for request in admin.requests.items()
                if request.path_only == "/admin/plain" or request.host == "example.org"]


def test_a_page_on_another_host_gets_no_push_script(launch_app, admin, push):
    # The sign-in host may load in an admin window. Its page has a Pusher client and a shell
    # configuration, so the push script would subscribe there if it ran.
    admin.add_page(ADMIN_HOST, "/admin/", push_admin_page(body=focused_link("https://accounts.google.com/signin")))
    admin.add_page("accounts.google.com", "/signin", push_admin_page("Sign in", focused_link(ADMIN + "back")))
    admin.add_page(ADMIN_HOST, "/admin/back", push_admin_page("Back in the admin"))
    app = launch_app()
    [window] = app.wait_for_windows(1)
    push.wait_for_subscribers(CHANNEL, 1)

    window.press("Return")
    admin.wait_for_report("loaded", lambda report: report.host == "accounts.google.com")
    window.press("Return")  # back to the admin, whose page gets the script again
    wait_for_push_line(admin, "subscription succeeded", href=ADMIN + "back")

    assert app.stdout.items().count(INJECTED) == 2
    assert push_lines(admin, "https://accounts.google.com/signin") == []
    assert {subscription.host for subscription in push.subscriptions.items()} == {ADMIN_HOST}


def test_a_page_that_loads_pusher_late_subscribes_at_the_next_attempt_3_seconds_on(launch_app, admin, push):
    admin.add_page(ADMIN_HOST, "/admin/", push_admin_page(pusher="later"))
    app = launch_app()
    app.wait_for_windows(1)

    loaded = wait_for_push_line(admin, "chat inject loaded")
    assert loaded["text"].endswith("hasPusher=false")
    wait_for_push_line(admin, "Pusher missing on page")
    pusher_arrived = admin.wait_for_report("pusher-loaded").data
    push.wait_for_subscription(CHANNEL)
    attempt = wait_for_push_line(admin, "initPusher")

    # Pusher came a second after the load; the script found it at its next attempt, 3 s after the first.
    assert pusher_arrived["t"] < attempt["t"]
    assert 2.9 <= (attempt["t"] - loaded["t"]) / 1000 < 5.5
    assert push_lines(admin).count("Pusher missing on page") == 1
    assert len(push.subscriptions) == 1


USER_IN_LOCAL_STORAGE = {
    "theme": "dark",  # not JSON
    "draft": json.dumps({"text": "Hello"}),  # JSON without a user
    "auth": json.dumps({"$user_id": int(USER_ID), "token": "t"}),
}


@pytest.mark.parametrize("config, config_as", [
    ({"reverbKey": "quorbit-e2e-push-key", "userId": 0}, "global"),
    ({"reverbKey": "quorbit-e2e-push-key", "userId": "me"}, "element"),
], ids=["userId 0 in __ADMIN_SHELL_CONFIG", "userId not a number in the admin-shell-config element"])
def test_a_user_id_that_is_not_a_positive_number_gives_way_to_the_user_in_local_storage(
        launch_app, admin, push, config, config_as):
    admin.add_page(ADMIN_HOST, "/admin/", push_admin_page(config=config, config_as=config_as,
                                                          local_storage=USER_IN_LOCAL_STORAGE))
    launch_app().wait_for_windows(1)

    subscription = push.wait_for_subscription()
    assert subscription.channel == CHANNEL
    wait_for_push_line(admin, "subscription succeeded: " + CHANNEL)


@pytest.mark.parametrize("case", ["the page's user is not the signed-in one", "the signature is wrong"])
def test_a_refused_subscription_only_warns_in_the_page(launch_app, admin, push, case):
    if case == "the signature is wrong":
        # The authorisation endpoint signs, with another secret than the push server's: the
        # server answers the subscription with pusher:error.
        push.signing_secret = "not the push server's secret"
        page, channel = push_admin_page(), CHANNEL
        warning, evidence = "connection error", '"code":4009'
    else:
        # The authorisation endpoint answers 403.
        page = push_admin_page(config={"reverbKey": "quorbit-e2e-push-key", "userId": 7})
        channel = user_channel(7)
        warning, evidence = "subscription error: " + channel, '"status":403'
    admin.add_page(ADMIN_HOST, "/admin/", page)
    launch_app().wait_for_windows(1)

    line = wait_for_push_line(admin, warning)
    assert line["level"] == "warn" and evidence in line["text"]
    assert admin.wait_for_request(path="/broadcasting/auth").body.decode().endswith("channel_name=" + channel)
    assert len(push.subscriptions) == 0
    assert [refusal.channel for refusal in push.refusals.items()] == ([CHANNEL] if channel == CHANNEL else [])

