#!/usr/bin/env python3
"""Push latency of Quorbit Desktop: from the push server's broadcast of an "AppNotificationCreated"
event to the program's Notify call on the session bus. As root (mount namespace, port 443):

    bench/push_latency.py [BUILD_DIR] [--broadcasts N]     BUILD_DIR defaults to build/beta

It runs the real program as the end-to-end tests do (tests/e2e/harness: virtual screen, private
session bus, the fixture admin on its real host name, the test notification server), on an admin
page that has the page's own pusher-js and nothing of the test harness's console forwarding.
Another application's window has focus, so no notification is held back. Each broadcast carries
a new id (none is de-duplicated) and the next one goes out once the previous Notify call arrived.
One broadcast first warms up the path (it also waits until the page knows it lost focus, and it
pays for the program's one-time query of the server's capabilities); then N are timed.

Clock: both ends on this process's monotonic clock. The start is taken just before the server
hands the event to the socket; the end when the notification server's record of the Notify call
reaches this process, which adds well under a millisecond of pipe and thread wake-up.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from contextlib import ExitStack
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
E2E = ROOT / "tests/e2e"
WARM_UP_TIMEOUT = 30


def main() -> int:
    options = parse_options()
    if "E2E_TLS_DIR" not in os.environ:
        return run_on_test_network(options)
    sys.path.insert(0, str(E2E))
    latencies = measure(options.build_dir / "quorbit-desktop", options.broadcasts)
    report(latencies)
    return 0


def parse_options() -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="bench/push_latency.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", nargs="?", type=Path, default=ROOT / "build/beta")
    parser.add_argument("--broadcasts", type=int, default=20, help="how many broadcasts are timed (20)")
    options = parser.parse_args()
    options.build_dir = options.build_dir.resolve()
    return options


def run_on_test_network(options: argparse.Namespace) -> int:
    """Runs this script again inside the harness's sandbox, where the test hosts resolve here."""
    if os.geteuid() != 0:
        sys.exit("bench/push_latency.py: run as root: it needs a mount namespace and port 443")
    if not (options.build_dir / "quorbit-desktop").is_file():
        sys.exit(f"bench/push_latency.py: no program at {options.build_dir}/quorbit-desktop; build it first")
    subprocess.run([str(E2E / "install-page-libraries.sh")], check=True)
    command = ["/usr/bin/python3", "-m", "harness.sandbox", "/usr/bin/python3", str(Path(__file__).resolve()),
               str(options.build_dir), "--broadcasts", str(options.broadcasts)]
    return subprocess.run(command, cwd=E2E, env=os.environ | {"PYTHONDONTWRITEBYTECODE": "1"}).returncode


def measure(program: Path, broadcasts: int) -> list[float]:
    from harness.admin.content import html_page
    from harness.admin.site import ADMIN_HOST, FixtureAdmin
    from harness.app import App
    from harness.bus import SessionBus
    from harness.certificates import Certificates
    from harness.display import Display
    from harness.environment import fresh_user
    from harness.notification_server import NotificationServer
    from harness.other_application import other_application
    from harness.push.pages import PUSHER_CLIENT_SCRIPT, SHELL_CONFIG
    from harness.push.server import USER_ID, user_channel
    import json

    with ExitStack() as cleanup:
        display = Display.start()
        cleanup.callback(display.stop)
        admin = FixtureAdmin(Certificates.in_directory(Path(os.environ["E2E_TLS_DIR"])))
        cleanup.callback(admin.stop)
        config = f"<script>window.__ADMIN_SHELL_CONFIG = {json.dumps(SHELL_CONFIG)};</script>"
        admin.add_page(ADMIN_HOST, "/admin/", html_page("Quorbit admin", "<h1>Quorbit admin</h1>",
                                                        config + PUSHER_CLIENT_SCRIPT))
        environment = cleanup.enter_context(fresh_user(display))
        bus = SessionBus.start(environment)
        cleanup.callback(bus.stop)
        notifications = NotificationServer.start(bus.address)
        cleanup.callback(notifications.stop)
        app = App(program, environment | {"DBUS_SESSION_BUS_ADDRESS": bus.address}, display)
        cleanup.callback(app.stop)
        app.wait_for_windows(1)
        admin.push.wait_for_subscribers(user_channel(USER_ID), 1, timeout=30)
        cleanup.enter_context(other_application(display)).activate()

        def broadcast_and_time(number: int, timeout: float) -> float | None:
            since = len(notifications.calls)
            title = f"Push {number}"
            sent = admin.push.broadcast(USER_ID, {"id": f"bench-{os.getpid()}-{number}", "title": title,
                                                  "body": "A new message is waiting for you."})
            try:
                notifications.wait_for_notify(lambda call: call["summary"] == title, timeout=timeout, since=since)
            except TimeoutError:
                return None
            return time.monotonic() - sent.sent_at

        deadline = time.monotonic() + WARM_UP_TIMEOUT
        attempt = 0
        while broadcast_and_time(attempt := attempt - 1, 1) is None:  # the page may still have focus
            if time.monotonic() > deadline:
                sys.exit(f"no notification within {WARM_UP_TIMEOUT} s of warm-up:\n{app.output()}")
        latencies = []
        for number in range(1, broadcasts + 1):
            latency = broadcast_and_time(number, 10)
            if latency is None:
                sys.exit(f"broadcast {number} gave no Notify call within 10 s:\n{app.output()}")
            latencies.append(latency)
            time.sleep(0.1)  # apart, so that each is handled on its own
        return latencies


def report(latencies: list[float]) -> None:
    in_ms = sorted(latency * 1000 for latency in latencies)
    print(f"push event -> Notify call, {len(in_ms)} broadcasts: median {statistics.median(in_ms):.1f} ms "
          f"(min {in_ms[0]:.1f}, max {in_ms[-1]:.1f}; goal: median <= 50 ms)")
    print("all (ms): " + " ".join(f"{value:.1f}" for value in in_ms))


if __name__ == "__main__":
    sys.exit(main())
