"""The program as a user installs it: the channel's Debian package, made by cpack from the build
folder and unpacked (dpkg-deb -x) into a temporary root, run from there. The desktop ties its
windows and notifications to the installed entry by the identifier: as the window class (X11) or
the app id (Wayland), and as the notifications' desktop-entry."""

import re
import subprocess
from pathlib import Path

import pytest

from harness.admin.site import ADMIN_HOST
from harness.push.server import USER_ID, user_channel


def cache_entry(build_dir: Path, name: str) -> str:
    text = (build_dir / "CMakeCache.txt").read_text()
    return re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.MULTILINE)[1]


@pytest.fixture(scope="module")
def identifier(build_dir) -> str:
    return cache_entry(build_dir, "QUORBIT_IDENTIFIER")


@pytest.fixture(scope="module")
def unpacked_root(build_dir, tmp_path_factory) -> Path:
    packages = tmp_path_factory.mktemp("package")
    run = subprocess.run(["cpack", "--config", str(build_dir / "CPackConfig.cmake"), "-B", str(packages)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    [deb] = packages.glob("*.deb")
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return root


@pytest.fixture(scope="module")
def program(build_dir, unpacked_root) -> Path:
    """In place of the build folder's program: the one the package installs."""
    return unpacked_root / "usr/bin" / cache_entry(build_dir, "QUORBIT_INSTALL_NAME")


def test_the_installed_program_starts_and_shows_the_admin(app, admin, program):
    assert program.is_file()
    [window] = app.wait_for_windows()
    loaded = admin.wait_for_report("loaded")
    assert loaded.data["href"] == f"https://{ADMIN_HOST}/admin/"
    assert window.title == "Quorbit Beta"


@pytest.mark.x11_only("WM_CLASS is an X11 property")
def test_its_window_class_is_the_identifier_that_names_its_desktop_entry(app, identifier, unpacked_root):
    [window] = app.wait_for_windows()
    assert window.window_class == (identifier, identifier)
    assert (unpacked_root / f"usr/share/applications/{identifier}.desktop").is_file()


@pytest.mark.wayland_only("the app id is a Wayland window's")
def test_its_app_id_is_the_identifier_that_names_its_desktop_entry(app, admin, identifier, unpacked_root):
    [window] = app.wait_for_windows()
    admin.wait_for_report("loaded")
    assert window.app_id == identifier
    assert (unpacked_root / f"usr/share/applications/{identifier}.desktop").is_file()


@pytest.mark.x11_only("_NET_WM_ICON is an X11 property; a Wayland desktop takes the icon the app id names")
def test_its_window_icon_comes_from_the_installed_icon_theme(app, admin):
    [window] = app.wait_for_windows()
    admin.wait_for_report("loaded")
    # Only the theme has the 48-pixel icon; the compiled-in one is 128 pixels alone.
    assert (48, 48) in window.icon_sizes


def test_its_notifications_name_the_installed_desktop_entry(
        launch_app, admin, notification_server, other_window, identifier, unpacked_root):
    app = launch_app()
    app.wait_for_windows()
    admin.push.wait_for_subscribers(user_channel(USER_ID), 1)
    # The page keeps an event to itself while it has focus: give focus away, and wait until the
    # page knows.
    since = len(admin.reports)
    other_window.activate()
    admin.wait_for_report("focus", lambda report: report.data["focused"] is False, since=since)

    admin.push.broadcast(USER_ID, {"id": 900, "title": "New lead", "body": "Ada wants a demo"})
    notify = notification_server.wait_for_notify()
    assert notify["hints"]["desktop-entry"] == identifier
    assert (unpacked_root / f"usr/share/applications/{identifier}.desktop").is_file()
