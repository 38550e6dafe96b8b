"""The desktop around each test is the suite's own: what else the machine has installed (a whole
GNOME desktop, with gvfs, its volume monitors, online accounts and avahi) adds nothing to it."""

import dbus

from harness.bus import ACTIVATABLE


def test_the_test_bus_starts_only_the_services_the_suite_means_it_to(session_bus):
    bus = dbus.bus.BusConnection(session_bus.address)
    try:
        names = bus.list_activatable_names()
    finally:
        bus.close()
    assert set(map(str, names)) - {"org.freedesktop.DBus"} <= set(ACTIVATABLE)


def test_gio_is_told_the_session_runs_no_gvfs(user_environment):
    # gvfs installed but not running would otherwise look for its daemons on the test's bus from
    # inside the program (warnings on its standard error) and fetch links to learn their type.
    assert user_environment["GIO_USE_VFS"] == "local"
    assert user_environment["GVFS_REMOTE_VOLUME_MONITOR_IGNORE"] == "1"
