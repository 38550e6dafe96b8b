"""Fixtures of the end-to-end suite. Per session: the display (X11 with its window manager, or
Wayland: `--session`), the fixture admin and another application's window. Per test: a fresh user, a private session bus,
the program itself, and on request a notification server, a default URL handler and an https
server whose certificate nobody trusts."""

import os
import re
from pathlib import Path

import pytest

from harness.accessibility_bus import AccessibilityBus
from harness.admin.site import FixtureAdmin
from harness.app import App
from harness.bus import SessionBus
from harness.certificates import Certificates
from harness.default_handler import DefaultHandler
from harness.desktop_portal import DesktopPortal
from harness.display import SESSIONS, Display, start_display
from harness.environment import fresh_user
from harness.gnome import GnomeSession
from harness.notification_server import DEFAULT_CAPABILITIES, NotificationServer
from harness.other_application import other_application
from harness.screen_reader import ScreenReader
from harness.untrusted_server import UntrustedServer

# The GNOME session runs only the tests that depend on that desktop (marked gnome_only).
ALL_SESSIONS = (*SESSIONS, "gnome")


def pytest_addoption(parser):
    parser.addoption("--build-dir", type=Path, required=True,
                     help="the build directory holding quorbit-desktop; failure screenshots go below it")
    parser.addoption("--session", choices=ALL_SESSIONS, default="x11",
                     help="the desktop session the program runs in: Xvfb with openbox, headless sway, "
                          "or headless GNOME Shell")


@pytest.fixture(scope="session")
def build_dir(pytestconfig) -> Path:
    return pytestconfig.getoption("build_dir").resolve()


@pytest.fixture(scope="session")
def display(pytestconfig, build_dir):
    session = pytestconfig.getoption("session")
    started = GnomeSession.start(build_dir) if session == "gnome" else start_display(session)
    yield started
    started.stop()


@pytest.fixture(scope="session")
def admin_server():
    # run.sh made the certificates and made the test hosts resolve to this machine.
    server = FixtureAdmin(Certificates.in_directory(Path(os.environ["E2E_TLS_DIR"])),
                          plain_address=("127.0.0.1", 80))
    yield server
    server.stop()


@pytest.fixture
def admin(admin_server) -> FixtureAdmin:
    """The fixture admin, with no requests, reports or test pages left from earlier tests."""
    admin_server.reset()
    return admin_server


@pytest.fixture
def user_environment(display):
    with fresh_user(display) as environment:
        yield environment


def pytest_configure(config):
    config.addinivalue_line("markers", "bus_max_message_size(bytes): the test's session bus refuses "
                                       "larger messages by disconnecting their sender")
    config.addinivalue_line("markers", "expected_glib_complaints(*patterns): GLib criticals or warnings "
                                       "(regular expressions) that the test's programs may print")
    for session in ALL_SESSIONS:
        config.addinivalue_line("markers", f"{session}_only(reason): the test runs in the {session} session only")


def pytest_collection_modifyitems(config, items):
    session = config.getoption("session")
    if session == "gnome":
        others = [item for item in items if not item.get_closest_marker("gnome_only")]
        config.hook.pytest_deselected(items=others)
        items[:] = [item for item in items if item.get_closest_marker("gnome_only")]
    for item in items:
        for other in ALL_SESSIONS:
            marker = item.get_closest_marker(f"{other}_only")
            if other != session and marker:
                item.add_marker(pytest.mark.skip(reason=f"{other} only: {marker.args[0]}"))


class SharedBus:
    """The desktop's own session bus, which the program shares with GNOME Shell."""

    def __init__(self, address: str):
        self.address = address


@pytest.fixture
def session_bus(request, user_environment, display):
    if display.kind == "gnome":
        # The shell is the notification server, tray host and launcher on its own bus; the
        # accessibility bus is the one the shell started. The portal stand-in is the test's.
        portal = DesktopPortal.start(display.bus_address)
        yield SharedBus(display.bus_address)
        portal.stop()
        return
    limit = request.node.get_closest_marker("bus_max_message_size")
    bus = SessionBus.start(user_environment, limit.args[0] if limit else None)
    # As in a desktop session, the accessibility bus (and, on Wayland, the desktop portal that GTK
    # asks for settings and session inhibitions) is up before any program on the bus starts, and
    # goes after them (the fixtures that start programs end before this one).
    accessibility = portal = None
    try:
        accessibility = AccessibilityBus.start(user_environment, bus.address)
        portal = DesktopPortal.start(bus.address) if display.kind == "wayland" else None
    except BaseException:
        if accessibility is not None:
            accessibility.stop()
        bus.stop()
        raise
    yield bus
    if portal is not None:
        portal.stop()
    accessibility.stop()
    bus.stop()


@pytest.fixture
def screen_reader(session_bus) -> ScreenReader:
    """A screen reader on the test's accessibility bus, listening before the program starts."""
    reader = ScreenReader.start(session_bus.address)
    yield reader
    reader.stop()


@pytest.fixture(scope="session")
def other_window(display):
    """A window of another application: activate it to take focus away from the program."""
    with other_application(display) as window:
        yield window


@pytest.fixture
def default_handler(user_environment) -> DefaultHandler:
    """The user's default application for http, https, mailto, tel and sms links: it records
    every URL it is given."""
    return DefaultHandler(user_environment)


@pytest.fixture
def start_notification_server(session_bus, display):
    """Call it (with capabilities, if not the default ones) to start a notification server. Under
    Wayland its clicks carry activation tokens of the compositor's."""
    servers: list[NotificationServer] = []
    tokens = display.activation_token if display.kind == "wayland" else None

    def start(capabilities=DEFAULT_CAPABILITIES) -> NotificationServer:
        servers.append(NotificationServer.start(session_bus.address, capabilities, activation_token=tokens))
        return servers[-1]

    yield start
    for server in servers:
        server.stop()


@pytest.fixture
def notification_server(start_notification_server) -> NotificationServer:
    """A notification server with the default capabilities, on the bus before the program starts."""
    return start_notification_server()


class Launcher:
    """Starts the program; every copy it started is stopped at the end of the test."""

    def __init__(self, program: Path, environment: dict[str, str], display: Display):
        self.program, self.environment, self.display = program, environment, display
        self.apps: list[App] = []

    def __call__(self) -> App:
        self.apps.append(App(self.program, self.environment, self.display))
        return self.apps[-1]

    def stop_all(self) -> None:
        for app in self.apps:
            app.stop()


@pytest.fixture(scope="session")
def program(build_dir, display) -> Path:
    """The program under test; a test module may put another copy of it in its place. In the
    GNOME session, the copy installed where the shell finds its desktop entry."""
    return display.program if display.kind == "gnome" else build_dir / "quorbit-desktop"


# Under Wayland, GDK in a sandboxed web process reads the desktop's settings from the portal over
# WebKit's bus proxy for the sandbox; a web process that starts or ends while the program quits may
# find the proxy gone, before its call (not found) or during it (closed). WebKit's own race,
# harmless to the page, seen now and then in any test.
SANDBOX_PORTAL_RACE = re.compile(r"WebKitWebProcess.*Gdk-WARNING.*"
                                 r"(Settings portal not found|Failed to read portal settings: The connection is closed)")
# In any session, a sandboxed web process that starts as the program quits may find its bus proxy
# gone while it connects: the process is the sandbox's first (process id 2 in bubblewrap's own
# process namespace) and has no name yet. Seen on a busy machine; WebKit's race as well.
SANDBOX_PROXY_RACE = re.compile(r"^\*\* \(process:2\): WARNING \*\*: [0-9:.]+: Error writing credentials to socket: "
                                r"Error sending message: Broken pipe$")
# The same process a moment later, once named: its first calls on the session and accessibility
# buses, made through the proxy as it goes (and the reference it then takes to the connection it
# never had).
# WebKit's processes no longer die of a termination request sent to the whole job (the program
# keeps it from them and quits), so one still starting as the program ends now lives to say so.
SANDBOX_STARTING_AT_QUIT = re.compile(
    r"^(\*\* )?\(WebKitWebProcess:2\): (GLib-GIO-CRITICAL|GLib-GObject-CRITICAL|WARNING) \*\*: "
    r"[0-9:.]+: "
    r"([^\n]*: (The connection is closed|Connection reset by peer|Broken pipe)|"
    r"g_object_ref: assertion 'G_IS_OBJECT \(object\)' failed)$")


@pytest.fixture
def launch_app(request, program, user_environment, session_bus, display, admin):
    """Call it to start the program, after the test has set up what the program should find.
    (It takes `admin` so that the admin's reset comes before any start.)
    A GLib critical or warning that a program printed fails the test, unless the test expects it
    (`expected_glib_complaints`): such a line is how a freed object or a misused call shows."""
    environment = user_environment | {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}
    launcher = Launcher(program, environment, display)
    yield launcher
    launcher.stop_all()
    fail_on_glib_complaints(request, launcher, display)


def fail_on_glib_complaints(request, launcher: Launcher, display: Display) -> None:
    """Fails the test when a program the launcher started printed a GLib critical or warning the test
    does not expect (`expected_glib_complaints`)."""
    marker = request.node.get_closest_marker("expected_glib_complaints")
    expected = [re.compile(pattern) for pattern in (marker.args if marker else ())] + [SANDBOX_PROXY_RACE, SANDBOX_STARTING_AT_QUIT]
    if display.kind in ("wayland", "gnome"):
        expected.append(SANDBOX_PORTAL_RACE)
    unexpected = [line for app in launcher.apps for line in app.glib_complaints()
                  if not any(pattern.search(line) for pattern in expected)]
    if unexpected:
        pytest.fail("the program printed GLib complaints:\n" + "\n".join(unexpected), pytrace=False)


@pytest.fixture
def app(launch_app) -> App:
    """The program, started against the fixture admin's default pages."""
    return launch_app()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    # While a failed test's programs still run: a screenshot and their output for the report.
    report = (yield).get_result()
    launcher, display = item.funcargs.get("launch_app"), item.funcargs.get("display")
    if not report.failed or launcher is None:
        return
    if report.when != "teardown":  # a failure at the teardown (GLib complaints) comes after the stop
        name = display.kind + "-" + re.sub(r"[^\w.-]+", "_", item.nodeid)
        screenshot = display.screenshot(item.funcargs["build_dir"] / "e2e-screenshots" / f"{name}.png")
        report.sections.append(("screenshot", str(screenshot)))
    for number, app in enumerate(launcher.apps, 1):
        report.sections.append((f"program run {number}", app.output()))


@pytest.fixture
def untrusted_server(tmp_path) -> UntrustedServer:
    # The suite's hosts file is its own copy (bind-mounted over the system's): a line is added for
    # the test and taken out again.
    hosts = Path("/etc/hosts")
    original = hosts.read_text()
    hosts.write_text(f"{UntrustedServer.ADDRESS}\t{UntrustedServer.HOST}\n" + original)
    server = UntrustedServer(tmp_path)
    yield server
    server.stop()
    hosts.write_text(original)
