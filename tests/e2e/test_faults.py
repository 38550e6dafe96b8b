"""Faults and hostile input: a page's oversized or malformed calls, a crashed web process, an
unreachable admin, a notification server that changes, floods of windows and hand-overs, popups
and downloads. Each must leave the program running, with one clear line."""

import os
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest

from harness import dbus_client, processes
from harness.admin.content import html_page
from harness.admin.fixture_pages import full_window_link, serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.untrusted_server import UntrustedServer
from harness.polling import wait_until
from harness.push.pages import push_admin_page
from harness.push.server import USER_ID, user_channel

START = f"https://{ADMIN_HOST}/admin/"
CHANNEL = user_channel(USER_ID)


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


@pytest.mark.bus_max_message_size(256 * 1024)
def test_a_bus_that_closes_the_notification_connection_leaves_the_program_running_and_shows_the_next(
        launch_app, admin, start_notification_server, other_window):
    # Escaped for a markup server, 64 Ki of '"' (within the cap) make a Notify message of 384 KiB:
    # past this bus's limit, so the bus closes the connection that sends it.
    server = start_notification_server(("body", "actions", "body-markup"))
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    over = call_show_notification(page, "{title: 'Too big for the bus', body: '\"'.repeat(65536), id: null, openUrl: null}")
    assert not over["resolved"]
    assert app.wait_for_stderr("bus connection closed").startswith(
        "[Quorbit Desktop] the notification service's bus connection closed (")
    app.wait_for_stderr("notification failed: ")

    assert call_show_notification(page, "{title: 'Next', body: 'fine', id: null, openUrl: null}") == {
        "resolved": True, "value": None}
    notify = server.wait_for_notify(lambda call: call["summary"] == "Next")
    assert app.is_running()
    server.click(notify["id"])
    app.wait_for_stdout("[Quorbit Desktop] notification clicked")


@pytest.mark.x11_only("under sway the killed page's push connection was seen to stay open in the network "
                      "process for over a minute when this test ran alone (it passed in the whole suite); "
                      "not yet understood")
def test_a_killed_web_process_gives_a_reloaded_page_whose_push_still_reaches_the_server(
        launch_app, admin, notification_server, other_window):
    admin.add_page(ADMIN_HOST, "/admin/", push_admin_page())
    app = launch_app()
    [main] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    admin.push.wait_for_subscribers(CHANNEL, 1)
    other_window.activate()
    subscriptions = len(admin.push.subscriptions)

    for pid in processes.web_processes(app.pid):
        os.kill(pid, signal.SIGKILL)
    assert app.wait_for_stderr("web process") == (
        f"[Quorbit Desktop] the web process of window main crashed; reloading {START}")
    reloaded = admin.wait_for_page(lambda report: report.data["page"] != first.id, href=START)
    admin.push.wait_for_subscription(CHANNEL, since=subscriptions)
    # WebKit's network process may keep the killed page's web socket open for a while (in some
    # runs longer than 15 s): the broadcast then reaches it too, and goes nowhere. What matters is
    # that the reloaded page gets the notification.
    admin.push.broadcast(USER_ID, {"id": 77, "title": "After the crash", "body": "still here"})
    notification_server.wait_for_notify(lambda call: call["summary"] == "After the crash", timeout=15)

    # A second end within a minute shows the crash page instead of loading again, and its key
    # (or button) loads the page once the user asks.
    for pid in processes.web_processes(app.pid):
        os.kill(pid, signal.SIGKILL)
    app.wait_for_stderr("web process of window main crashed again within a minute; not reloading")
    loads = len(admin.requests)
    time.sleep(3)
    assert not [request for request in admin.requests.items()[loads:] if request.path_only == "/admin/"]
    main.activate()
    main.press("F5")
    admin.wait_for_page(lambda report: report.data["page"] not in (first.id, reloaded.id), href=START)
    assert app.is_running()


class DroppingRoute:
    """A page whose server drops every connection without an answer while `down` is set, as a
    server that is restarting does."""

    def __init__(self, page: str):
        self.page, self.down = page.encode(), True

    def __call__(self, request, exchange) -> None:
        if self.down:
            exchange.close_connection = True
            return
        exchange.respond(200, self.page, {"Content-Type": "text/html; charset=utf-8"})


def test_with_the_admin_down_at_start_an_error_page_shows_and_the_page_loads_by_itself_once_it_is_back(
        launch_app, admin):
    start_page = DroppingRoute(push_admin_page())
    admin.add_route(ADMIN_HOST, "/admin/", start_page)
    app = launch_app()
    app.wait_for_windows()

    failure = app.wait_for_stderr("could not load")
    assert failure.startswith(f"[Quorbit Desktop] could not load {START} in window main: ")
    assert failure.endswith("; trying again in 2 s")
    # The failed load is no page load: nothing is injected into the error page.
    app.wait_for_stderr("trying again in 4 s", timeout=15)
    assert not [line for line in app.stdout.items() if "did-finish-load" in line]

    start_page.down = False
    admin.wait_for_page(href=START, timeout=20)
    app.wait_for_stdout("did-finish-load, injecting chat notifications")
    admin.push.wait_for_subscribers(CHANNEL, 1)


def test_when_the_network_comes_back_the_error_page_loads_its_page_at_once(launch_app, admin):
    start_page = DroppingRoute(push_admin_page())
    admin.add_route(ADMIN_HOST, "/admin/", start_page)
    # The suite's network has no default route, so the desktop counts as offline until it gets one.
    app = launch_app()
    app.wait_for_windows()
    app.wait_for_stderr("could not load")
    start_page.down = False
    subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
    try:
        assert app.wait_for_stdout("the network is back") == (
            f"[Quorbit Desktop] the network is back; loading {START} again in window main")
        admin.wait_for_page(href=START)
    finally:
        subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=True)


def test_control_characters_from_a_page_are_escaped_in_the_log_and_nuls_never_reach_the_notification(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    answer = call_show_notification(page, r"""{
        title: 'Bell\x07 \x1b[31mred\x1b[0m\0 gone',
        body: 'a\0b\u0085c\u009b',
        id: 'x\x1b]0;forged title\x07\ty',
        openUrl: null}""")
    assert answer == {"resolved": True, "value": None}
    notify = notification_server.wait_for_notify()

    assert app.wait_for_stdout("show-notification requested") == (
        r"[Quorbit Desktop] show-notification requested, id=x\x1b]0;forged title\x07\ty, "
        r"title=Bell\x07 \x1b[31mred\x1b[0m gone, bodyLength=5")
    assert notify["summary"] == "Bell\x07 \x1b[31mred\x1b[0m gone"
    assert notify["body"] == "ab\u0085c\u009b" and len(notify["body"]) == 5
    assert not [line for line in app.stdout.items() + app.stderr.items()
                if any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in line)]


def test_a_click_relayed_by_a_new_notification_server_for_an_old_id_does_nothing(
        launch_app, admin, start_notification_server, other_window):
    admin.add_page(ADMIN_HOST, "/admin/first-server", html_page("First server's page", ""))
    admin.add_page(ADMIN_HOST, "/admin/second-server", html_page("Second server's page", ""))
    first_server = start_notification_server()
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()

    # A burst of calls before the server has said what it can do: it is asked once.
    page.run("for (let n = 1; n <= 5; n++) QuorbitDesktop.showNotification('Lead ' + n, '', 'lead-' + n, "
             "'/admin/first-server');")
    wait_until(lambda: len(first_server.notifications()) == 5, what="five notifications")
    assert [call["method"] for call in first_server.calls.items()].count("GetCapabilities") == 1
    old_id = first_server.notifications()[0]["id"]

    first_server.stop()
    second_server = start_notification_server()
    second_server.click(old_id)  # the new server numbers from 1 as well: an id only the first one showed

    page.run("QuorbitDesktop.showNotification('Lead 6', '', 'lead-6', '/admin/second-server');")
    notify = second_server.wait_for_notify()
    assert [call["method"] for call in second_server.calls.items()] == ["GetCapabilities", "Notify"]
    second_server.click(notify["id"])
    admin.wait_for_page(href=f"https://{ADMIN_HOST}/admin/second-server")
    assert [line for line in app.stdout.items() if line.endswith("notification clicked")] == [
        "[Quorbit Desktop] notification clicked"]
    assert not [request for request in admin.requests.items() if request.path_only == "/admin/first-server"]


def resident_kib(pid: int) -> int:
    status = Path(f"/proc/{pid}/status").read_text()
    return int(next(line for line in status.splitlines() if line.startswith("VmRSS:")).split()[1])


def test_memory_stays_flat_under_a_loop_of_calls_that_would_pin_it(
        launch_app, admin, notification_server, other_window):
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    other_window.activate()
    loop = r"""
        const call = (args) => window.__QUORBIT_INTERNALS__.invoke('show_notification', args)
            .then(() => true, () => false);
        const big = (n, size) => String(n).padEnd(size, 'x');
        let shown = 0;
        for (let n = FROM; n < TO; n++) {
            // At the caps, with a page URL that grows threefold when it is resolved...
            shown += await call({title: big(n, 1024), body: big(n, 65536), id: 'capped-' + big(n, 1000),
                                 openUrl: '/admin/' + 'é'.repeat(4000) + n}) ? 1 : 0;
            // ...and far past them: a 1 MiB id, refused.
            await call({title: 't', body: 'b', id: 'huge-' + big(n, 1 << 20), openUrl: null});
        }
        return shown;"""
    assert page.run(loop.replace("FROM", "0").replace("TO", "5"), timeout=60) == 5
    wait_until(lambda: len(notification_server.notifications()) == 5, what="five notifications")
    before = resident_kib(app.pid)

    assert page.run(loop.replace("FROM", "5").replace("TO", "205"), timeout=300) == 200
    wait_until(lambda: len(notification_server.notifications()) == 205, timeout=60, what="all notifications")
    after = resident_kib(app.pid)
    # 200 refused 1 MiB ids alone used to stay in the process: 400 MB for its whole life.
    assert after - before < 32 * 1024, f"{before} KiB before, {after} KiB after"
    assert app.is_running()


def test_no_window_and_no_hand_over_happen_without_a_gesture(launch_app, admin, default_handler):
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Quorbit admin", full_window_link("https://example.org/clicked")))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    page.run("""
        for (let n = 0; n < 20; n++) {
            window.open('/admin/flood-' + n);
            window.open('https://example.org/popup-' + n, '_blank');
        }
        for (let n = 0; n < 10; n++) {
            const frame = document.createElement('iframe');
            frame.src = 'https://example.org/frame-' + n;
            document.body.append(frame);
        }""")
    # Outside frames go to the browser as ever, but only a few a minute when nobody clicked.
    wait_until(lambda: len([line for line in app.stderr.items() if "no user action asked for it" in line]) == 7,
               what="seven hand-overs dropped")
    def frames_handed_over() -> int:
        return len([url for url in default_handler.urls() if "/frame-" in url])

    wait_until(lambda: frames_handed_over() == 3, what="three frames handed to the browser")
    assert app.wait_for_stderr("dropped https://example.org/frame-").endswith(
        ": no user action asked for it, and 3 went to the browser this minute")

    # What the user does still works: a click hands its link over, Ctrl+N opens a window.
    main.click()
    default_handler.wait_for("https://example.org/clicked")
    main.press("ctrl+n")
    app.wait_for_windows(2)
    assert len(app.windows()) == 2
    assert not [request for request in admin.requests.items() if request.path_only.startswith("/admin/flood-")]
    assert not [url for url in default_handler.urls() if "/popup-" in url]
    assert frames_handed_over() == 3


def flood(bus, count: int, path: str, interface: str, method: str, arguments) -> list:
    """Sends `count` calls to the program at once, without waiting between them, as a hostile
    program on the bus does; gives each reply (or its error), once all came back."""
    from gi.repository import Gio, GLib

    loop, replies = GLib.MainLoop(), []

    def done(connection, result):
        try:
            replies.append(connection.call_finish(result).unpack())
        except GLib.Error as error:
            replies.append(error)
        if len(replies) == count:
            loop.quit()

    for _ in range(count):
        bus.call(dbus_client.APPLICATION_ID, path, interface, method, arguments, None,
                 Gio.DBusCallFlags.NONE, 120_000, None, done)
    GLib.timeout_add_seconds(150, loop.quit)
    loop.run()
    return replies


def thread_count(pid: int) -> int:
    status = Path(f"/proc/{pid}/status").read_text()
    return int(next(line.split()[1] for line in status.splitlines() if line.startswith("Threads:")))


def test_a_flood_of_hand_overs_starts_no_thread_per_launch_and_brings_back_one_window(app, admin, session_bus):
    from gi.repository import GLib

    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.close()
    app.wait_for_windows(0)
    before = thread_count(app.pid)
    peak, sampling = [before], threading.Event()

    def sample() -> None:
        while not sampling.is_set():
            peak[0] = max(peak[0], thread_count(app.pid))
            time.sleep(0.005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    # What 5,000 launches hand over: their arguments, and where they were started.
    launch = GLib.Variant("(oaaya{sv})", ("/org/gtk/Application/CommandLine", [b"quorbit-desktop\0"],
                                         {"cwd": GLib.Variant("ay", b"/tmp\0")}))
    try:
        replies = flood(dbus_client.connect(session_bus.address), 5000, dbus_client.APPLICATION_PATH,
                        "org.gtk.Application", "CommandLine", launch)
    finally:
        sampling.set()
        sampler.join()
    # Counted rather than compared whole: a list diff of 5,000 items takes pytest many minutes.
    refused = [reply for reply in replies if reply != (0,)]
    assert len(replies) == 5000 and not refused, f"{len(replies)} replies, {len(refused)} not (0,): {refused[:3]}"
    assert peak[0] - before <= 4, f"{before} threads before, {peak[0]} at the peak"
    assert app.wait_for_windows(1) == [main]
    time.sleep(1)
    assert app.windows() == [main] and app.is_running()


def test_floods_of_new_window_requests_open_one_window_per_turn_and_never_more_than_fifty(
        app, admin, session_bus):
    from gi.repository import GLib

    app.wait_for_windows()
    admin.wait_for_page(href=START)
    bus = dbus_client.connect(session_bus.address)
    # 200 at once, from another program: one turn of the main loop takes many of them, and they
    # open one window.
    new_window = GLib.Variant("(sava{sv})", ("new-window", [], {}))
    replies = flood(bus, 200, dbus_client.APPLICATION_PATH, "org.gtk.Actions", "Activate", new_window)
    refused = [reply for reply in replies if reply != ()]
    assert len(replies) == 200 and not refused, f"{len(replies)} replies, {len(refused)} not (): {refused[:3]}"
    time.sleep(2)
    opened = len(app.windows()) - 1
    assert 1 <= opened <= 10, f"200 activations at once opened {opened} windows"
    # One after another, each its own turn: windows open up to the limit, and no further.
    for _ in range(300):
        if len(app.windows()) >= 50:
            break
        dbus_client.activate_action(bus, "new-window")
        time.sleep(0.1)
    for _ in range(10):
        dbus_client.activate_action(bus, "new-window")
        time.sleep(0.1)
    time.sleep(2)
    assert len(app.windows()) == 50
    assert [line for line in app.stderr.items() if "could not open a window" in line] == [
        "[Quorbit Desktop] could not open a window: 50 admin windows are open, the most there may be; "
        "close one first"]
    assert app.is_running()


POPUP_OPENER = ('<a id="link" href="#" style="position:fixed;inset:0;display:block" onclick="event.preventDefault(); '
                "window.popup = window.open('about:blank', 'signin', 'width=500,height=400')\">Sign in</a>")


def test_a_popups_http_navigation_is_refused_and_its_title_names_its_host(
        launch_app, admin, default_handler):
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Quorbit admin", POPUP_OPENER))
    admin.add_page("accounts.google.com", "/signin", html_page("Sign in", "<h1>Sign in</h1>"))
    admin.add_page("example.org", "/", html_page("Example", ""))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    main.click()  # the user's click opens the blank popup
    [popup] = [window for window in app.wait_for_windows(2) if window != main]

    page.run("window.popup.location.href = 'http://example.org/';")
    default_handler.wait_for("http://example.org/")
    assert not [request for request in admin.requests.items() if request.host == "example.org"]

    page.run("window.popup.location.href = 'https://accounts.google.com/signin';")
    admin.wait_for_page(href="https://accounts.google.com/signin")
    wait_until(lambda: popup.title == "🔒 accounts.google.com — Sign in", what="the popup's title naming its host")


def test_a_download_from_outside_the_admin_domain_is_refused(launch_app, admin, user_environment):
    attachment = {"Content-Disposition": 'attachment; filename="payload.desktop"'}
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Quorbit admin", POPUP_OPENER))
    admin.add_page("accounts.google.com", "/payload.desktop", "[Desktop Entry]\nExec=sh\n",
                   headers=attachment, content_type="application/octet-stream")
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    main.click()
    app.wait_for_windows(2)

    page.run("window.popup.location.href = 'https://accounts.google.com/payload.desktop';")
    admin.wait_for_request(host="accounts.google.com", path="/payload.desktop")
    line = app.wait_for_stderr("refused a download")
    # The popup's page is still the blank one it opened with when its navigation turns into a
    # download.
    assert line.startswith("[Quorbit Desktop] refused a download from ")
    assert line.endswith(": only admin pages may save files")
    time.sleep(1)
    assert not list(Path(user_environment["HOME"]).rglob("payload.desktop*"))
    assert app.is_running()


def test_a_refused_certificate_shows_its_page_and_is_never_retried_or_bypassed(launch_app, admin, untrusted_server):
    target = f"https://{UntrustedServer.HOST}/admin/"
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    page.run(f"location.href = {target!r};")
    assert app.wait_for_stderr("could not load") == (
        f"[Quorbit Desktop] could not load {target} in window main: the server's certificate was refused; "
        "not trying again by itself")
    connections = untrusted_server.connections
    time.sleep(5)  # past the first retry an unreachable server would get
    assert untrusted_server.connections == connections
    assert len([line for line in app.stderr.items() if "could not load" in line]) == 1
    assert not [line for line in app.stdout.items() if "did-finish-load" in line and "untrusted" in line]


class HangingRoute:
    """A page whose server answers only once `released` is set, as a server that hangs does."""

    def __init__(self, page: str):
        self.page, self.released = page.encode(), threading.Event()

    def __call__(self, request, exchange) -> None:
        self.released.wait()  # the test releases it, however long it takes
        exchange.respond(200, self.page, {"Content-Type": "text/html; charset=utf-8"})


PROGRESS_COLOUR = "#4F46E5"


def top_left_colours(display, window, width: int = 40, height: int = 60) -> set[str]:
    """The colours of the first pixels of the window's top rows, as ImageMagick names them: the
    menu bar and the top of the page below it, where the progress bar runs."""
    x, y = window.origin
    with tempfile.TemporaryDirectory() as folder:
        screen = display.screenshot(Path(folder) / "screen.png")
        text = subprocess.run(["convert", str(screen), "-depth", "8", "-crop", f"{width}x{height}+{x}+{y}",
                               "txt:-"], check=True, capture_output=True, text=True).stdout
    return {line.split()[2] for line in text.splitlines()[1:]}


def test_a_load_that_hangs_shows_its_progress(launch_app, admin, display):
    start_page = HangingRoute(html_page("Quorbit admin", "<h1>Quorbit admin</h1>"))
    admin.add_route(ADMIN_HOST, "/admin/", start_page)
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_request(host=ADMIN_HOST, path="/admin/")
    wait_until(lambda: PROGRESS_COLOUR in top_left_colours(display, main), what="the progress bar along the top")

    start_page.released.set()
    admin.wait_for_page(href=START)
    wait_until(lambda: PROGRESS_COLOUR not in top_left_colours(display, main), what="the progress bar gone")
