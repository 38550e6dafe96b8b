"""A private session bus for one run of the program: the desktop services it talks to are the
test's own, and the services it makes the bus start die with the bus.

The bus starts on demand only the services the suite means it to: its configuration names a
service folder of its own, holding the few desktop services the suite relies on, and none of the
folders the machine's packages fill. So a machine with a whole desktop installed (gvfs and its
volume monitors, online accounts, avahi) gives a test the same bus as a bare one."""

import shutil
import subprocess
from pathlib import Path

from harness import processes

SYSTEM_SERVICES = Path("/usr/share/dbus-1/services")
# What the suite's programs may start through the bus: dconf, where GTK keeps its settings, and
# xfconf, which the status-area panel reads its configuration from.
ACTIVATABLE = ("ca.desrt.dconf", "org.xfce.Xfconf")


# The limits of Debian's session.conf, the configuration every desktop session bus starts from.
SESSION_LIMITS = {
    "max_incoming_bytes": 1000000000,
    "max_incoming_unix_fds": 250000000,
    "max_outgoing_bytes": 1000000000,
    "max_outgoing_unix_fds": 250000000,
    "service_start_timeout": 120000,
    "auth_timeout": 240000,
    "pending_fd_timeout": 150000,
    "max_completed_connections": 100000,
    "max_incomplete_connections": 10000,
    "max_connections_per_user": 100000,
    "max_pending_service_starts": 10000,
    "max_names_per_connection": 50000,
    "max_match_rules_per_connection": 50000,
    "max_replies_per_connection": 50000,
}


def bus_configuration(service_folder: Path, max_message_size: int | None = None, bus_type: str = "session") -> str:
    """A bus open to every local user, with `service_folder` the only place it looks for services."""
    limit = "1000000000" if max_message_size is None else str(max_message_size)
    return (
        '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
        ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
        "<busconfig>\n"
        f"  <type>{bus_type}</type>\n"
        "  <keep_umask/>\n"
        # Replaced by the daemon's --address.
        "  <listen>unix:tmpdir=/tmp</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        f"  <servicedir>{service_folder}</servicedir>\n"
        '  <policy context="default">\n'
        '    <allow user="*"/>\n'
        '    <allow send_destination="*" eavesdrop="true"/>\n'
        '    <allow eavesdrop="true"/>\n'
        '    <allow own="*"/>\n'
        "  </policy>\n"
        # A desktop's session bus sets these far above the daemon's own defaults (128 pending
        # replies per connection, 2,048 connections), which the floods of the fault tests exceed.
        + "".join(f'  <limit name="{name}">{value}</limit>\n' for name, value in SESSION_LIMITS.items())
        + f'  <limit name="max_message_size">{limit}</limit>\n'
        "</busconfig>\n")


def service_folder(folder: Path, names=ACTIVATABLE) -> Path:
    """Fills `folder` with the machine's service files of `names` (those installed)."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        source = SYSTEM_SERVICES / f"{name}.service"
        if source.exists():
            shutil.copyfile(source, folder / source.name)
    return folder


class SessionBus:
    def __init__(self, daemon: subprocess.Popen, address: str):
        self._daemon = daemon
        self.address = address

    @classmethod
    def start(cls, environment: dict[str, str], max_message_size: int | None = None) -> "SessionBus":
        """Starts the bus in the environment's runtime directory; services it starts on demand
        get the same environment. With `max_message_size` (bytes), the bus disconnects a
        connection that sends a larger message, as a real bus does past its own limit."""
        runtime = Path(environment["XDG_RUNTIME_DIR"])
        socket = runtime / "bus"
        config = runtime / "bus.conf"
        config.write_text(bus_configuration(service_folder(runtime / "dbus-services"), max_message_size))
        daemon = processes.start(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
             f"--address=unix:path={socket}", "--print-address=1"],
            env=environment, stdout=subprocess.PIPE, text=True,
        )
        address = daemon.stdout.readline().strip()
        if not address:
            processes.stop(daemon)
            raise RuntimeError("dbus-daemon did not start")
        return cls(daemon, address)

    def stop(self) -> None:
        processes.stop(self._daemon)
