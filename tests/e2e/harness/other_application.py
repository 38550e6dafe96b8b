"""A window of another application on the test display (xmessage), for the user to switch to, so
that none of the program's windows has focus."""

import os
import subprocess
from contextlib import contextmanager
from typing import Iterator

from harness import processes
from harness.display import Display
from harness.polling import wait_until
from harness.windows import Window

TITLE = "Another application"


@contextmanager
def other_application(display: Display) -> Iterator[Window]:
    process = processes.start(
        ["xmessage", "-title", TITLE, "-geometry", "+40+40", "Not the admin"],
        env=os.environ | {"DISPLAY": display.name}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    try:
        yield wait_until(lambda: _managed_window(display), what=f"the window {TITLE!r}")
    finally:
        processes.stop(process)


def _managed_window(display: Display) -> Window | None:
    # wmctrl -l: id, desktop, client machine, title (which may hold spaces).
    for fields in map(lambda line: line.split(None, 3), display.run(["wmctrl", "-l"]).splitlines()):
        if len(fields) == 4 and fields[3] == TITLE:
            return Window(display, fields[0])
    return None
