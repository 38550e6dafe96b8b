"""The program's windows as a user meets them: the ones the window manager shows, with their
titles and sizes, resized, focused, typed into and closed through the window manager."""

import time
from dataclasses import dataclass

from harness.display import Display


@dataclass(frozen=True)
class Window:
    display: Display
    id: str  # as X prints it, e.g. "0x00c00003"

    @property
    def title(self) -> str:
        return self.display.run(["xdotool", "getwindowname", self.id]).rstrip("\n")

    @property
    def size(self) -> tuple[int, int]:
        """Width and height of the program's own X window (inside the window manager's frame)."""
        values = dict(
            line.split("=", 1) for line in self.display.run(["xdotool", "getwindowgeometry", "--shell", self.id]).split()
        )
        return int(values["WIDTH"]), int(values["HEIGHT"])

    @property
    def is_viewable(self) -> bool:
        return "IsViewable" in self.display.run(["xwininfo", "-id", self.id])

    def resize(self, width: int, height: int) -> None:
        """Asks for a new size the way a program does; the window manager applies the window's
        size hints, so the result may differ."""
        self.display.run(["xdotool", "windowsize", self.id, str(width), str(height)])

    def activate(self) -> None:
        self.display.run(["xdotool", "windowactivate", "--sync", self.id])

    def press(self, *keys: str) -> None:
        """Key presses (xdotool names, e.g. "ctrl+w") into this window, focused first."""
        self.activate()
        self.display.run(["xdotool", "key", "--clearmodifiers", *keys])

    def close(self) -> None:
        """The window manager's close (_NET_CLOSE_WINDOW), which reaches the program as a close
        request (WM_DELETE_WINDOW), as when the user clicks the frame's close button."""
        self.display.run(["wmctrl", "-i", "-c", self.id])

    def wait_for_size(self, accept, timeout: float = 5) -> tuple[int, int]:
        """The window's size once `accept(size)` holds; the last size seen if it never does."""
        deadline = time.monotonic() + timeout
        while not accept(size := self.size) and time.monotonic() < deadline:
            time.sleep(0.05)
        return size


def managed_windows(display: Display, pid: int) -> list[Window]:
    """The windows of process `pid` that the window manager shows, oldest first."""
    # wmctrl -lp: one line per managed window: id, desktop, pid, client machine, title.
    listing = display.run(["wmctrl", "-lp"]).splitlines()
    return [Window(display, fields[0]) for fields in map(str.split, listing) if int(fields[2]) == pid]


def wait_for_managed_windows(display: Display, pid: int, count: int, timeout: float = 20) -> list[Window]:
    """The process's managed windows once there are exactly `count` of them."""
    deadline = time.monotonic() + timeout
    while len(windows := managed_windows(display, pid)) != count:
        if time.monotonic() > deadline:
            raise TimeoutError(f"process {pid} shows {len(windows)} windows, not {count}, after {timeout} s")
        time.sleep(0.05)
    return windows
