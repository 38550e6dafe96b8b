"""A virtual X screen with a window manager on it, so that windows get frames, real focus and
the close requests a user makes; or, for the Wayland session, headless sway (harness.sway)."""

import os
import select
import subprocess
import time
from pathlib import Path

from harness import processes
from harness.sway import SwaySession
from harness.windows import Window, managed_windows, wait_for_managed_windows

# Roomy enough that the window manager never shrinks a 1400 x 900 window to fit.
SCREEN = "1920x1200x24"


SESSIONS = ("x11", "wayland")


def start_display(session: str) -> "Display | SwaySession":
    """The display of a session: "x11" or "wayland"."""
    return SwaySession.start() if session == "wayland" else Display.start()


class Display:
    kind = "x11"

    def __init__(self, name: str, server: subprocess.Popen, window_manager: subprocess.Popen):
        self.name = name
        self._server = server
        self._window_manager = window_manager

    @classmethod
    def start(cls, timeout: float = 15) -> "Display":
        read_end, write_end = os.pipe()
        # -displayfd: the server takes the first free display number and writes it to the pipe.
        server = processes.start(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen", "0", SCREEN],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            ready, _, _ = select.select([announced], [], [], timeout)
            number = announced.readline().strip() if ready else ""
        if not number:
            processes.stop(server)
            raise RuntimeError(f"Xvfb did not announce a display within {timeout} s")
        name = f":{number}"
        window_manager = processes.start(
            ["openbox", "--sm-disable"], env=os.environ | {"DISPLAY": name},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        display = cls(name, server, window_manager)
        display._wait_for_window_manager(timeout)
        return display

    def variables(self, runtime_dir: Path) -> dict[str, str]:
        """What a program of the test user needs to reach this display."""
        return {"DISPLAY": self.name}

    @property
    def server_pid(self) -> int:
        """The X server's process, whose own processor time drawing programs add to."""
        return self._server.pid

    def windows(self, pid: int) -> list[Window]:
        return managed_windows(self, pid)

    def wait_for_windows(self, pid: int, count: int, timeout: float = 20) -> list[Window]:
        return wait_for_managed_windows(self, pid, count, timeout)

    def window_titled(self, title: str) -> Window | None:
        # wmctrl -l: id, desktop, client machine, title (which may hold spaces).
        for fields in map(lambda line: line.split(None, 3), self.run(["wmctrl", "-l"]).splitlines()):
            if len(fields) == 4 and fields[3] == title:
                return Window(self, fields[0])
        return None

    def run(self, command: list[str]) -> str:
        """Runs an X client on this display and gives its standard output."""
        return subprocess.run(command, env=os.environ | {"DISPLAY": self.name}, check=True,
                              capture_output=True, text=True).stdout

    def screenshot(self, path: Path) -> Path:
        path.parent.mkdir(parents=True, exist_ok=True)
        self.run(["/usr/bin/import", "-window", "root", str(path)])
        return path

    def stop(self) -> None:
        processes.stop(self._window_manager)
        processes.stop(self._server)

    def _wait_for_window_manager(self, timeout: float) -> None:
        deadline = time.monotonic() + timeout
        # The client list is the last thing openbox announces at start, and what wmctrl reads.
        while "(WINDOW)" not in self.run(["xprop", "-root", "_NET_CLIENT_LIST"]):
            if time.monotonic() > deadline or self._window_manager.poll() is not None:
                self.stop()
                raise RuntimeError(f"openbox did not manage display {self.name} within {timeout} s")
            time.sleep(0.05)
