"""The program's windows as a user meets them: the ones the window manager shows, with their
titles and sizes, resized, focused, typed into and closed through the window manager."""

from __future__ import annotations

import re
import subprocess
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING

from harness.polling import wait_for_count

if TYPE_CHECKING:
    from harness.display import Display


@dataclass(frozen=True)
class Window:
    display: Display
    id: str  # as X prints it, e.g. "0x00c00003"

    @property
    def surface(self) -> str:
        """This very window, never another that took its place."""
        return self.id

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
    def origin(self) -> tuple[int, int]:
        """Where the program's own X window (inside the frame) starts on the screen."""
        info = self.display.run(["xwininfo", "-id", self.id])
        x, y = (int(line.split(":")[1]) for line in info.splitlines()
                if line.strip().startswith(("Absolute upper-left X", "Absolute upper-left Y")))
        return x, y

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

    def type(self, text: str) -> None:
        """Types text into this window, focused first, as a user does key by key."""
        self.activate()
        self.display.run(["xdotool", "type", "--clearmodifiers", "--delay", "10", text])

    def click(self, x: int | None = None, y: int | None = None, *, button: int = 1,
              modifiers: tuple[str, ...] = ()) -> None:
        """A mouse click at (x, y) in the window (its centre unless given), focused first, while
        the modifier keys (xdotool names: "ctrl", "shift") are held."""
        self.activate()
        width, height = self.size
        command = ["xdotool", "mousemove", "--window", self.id,
                   str(width // 2 if x is None else x), str(height // 2 if y is None else y)]
        command += [step for key in modifiers for step in ("keydown", key)]
        command += ["click", str(button)]
        command += [step for key in reversed(modifiers) for step in ("keyup", key)]
        self.display.run(command)

    def minimize(self) -> None:
        self.display.run(["xdotool", "windowminimize", "--sync", self.id])

    @property
    def is_minimized(self) -> bool:
        return "_NET_WM_STATE_HIDDEN" in self.display.run(["xprop", "-id", self.id, "_NET_WM_STATE"])

    @property
    def window_class(self) -> tuple[str, ...]:
        """WM_CLASS: the instance and class names that desktops match to a desktop entry."""
        # WM_CLASS(STRING) = "instance", "class"
        return tuple(re.findall(r'"([^"]*)"', self.display.run(["xprop", "-id", self.id, "WM_CLASS"])))

    @property
    def icon_sizes(self) -> list[tuple[int, int]]:
        """The sizes of the icons the window carries (_NET_WM_ICON), in its order."""
        listing = self.display.run(["xprop", "-id", self.id, "_NET_WM_ICON"])
        return [(int(width), int(height)) for width, height in re.findall(r"Icon \((\d+) x (\d+)\)", listing)]

    @property
    def has_focus(self) -> bool:
        """Whether the window manager names this window the active one."""
        # _NET_ACTIVE_WINDOW(WINDOW): window id # 0x1200003
        active = self.display.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).rsplit("#", 1)[-1].strip()
        return active.startswith("0x") and int(active, 16) == int(self.id, 16)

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
    # wmctrl -lp: one line per managed window: id, desktop, pid, client machine, title. It fails
    # now and then when a window goes away while it reads the list: read it again.
    for attempt in range(5):
        try:
            listing = display.run(["wmctrl", "-lp"]).splitlines()
            break
        except subprocess.CalledProcessError:
            if attempt == 4:
                raise
            time.sleep(0.05)
    return [Window(display, fields[0]) for fields in map(str.split, listing) if int(fields[2]) == pid]


def wait_for_managed_windows(display: Display, pid: int, count: int, timeout: float = 20) -> list[Window]:
    """The process's managed windows once there are exactly `count` of them."""
    return wait_for_count(lambda: managed_windows(display, pid), count, timeout, f"windows of process {pid}")
