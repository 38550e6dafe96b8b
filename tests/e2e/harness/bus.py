"""A private session bus for one run of the program: the desktop services it talks to are the
test's own, and the services it makes the bus start die with the bus."""

import subprocess
from pathlib import Path

from harness import processes

SESSION_CONFIG = "/usr/share/dbus-1/session.conf"


class SessionBus:
    def __init__(self, daemon: subprocess.Popen, address: str):
        self._daemon = daemon
        self.address = address

    @classmethod
    def start(cls, environment: dict[str, str], max_message_size: int | None = None) -> "SessionBus":
        """Starts the bus in the environment's runtime directory; services it starts on demand
        get the same environment. With `max_message_size` (bytes), the bus disconnects a
        connection that sends a larger message, as a real bus does past its own limit."""
        socket = Path(environment["XDG_RUNTIME_DIR"]) / "bus"
        config = SESSION_CONFIG
        if max_message_size is not None:
            config = str(Path(environment["XDG_RUNTIME_DIR"]) / "bus.conf")
            Path(config).write_text(
                '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                f"<busconfig><include>{SESSION_CONFIG}</include>"
                f'<limit name="max_message_size">{max_message_size}</limit></busconfig>\n')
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
