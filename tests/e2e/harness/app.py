"""One run of the program under test: its process tree, its diagnostic lines and its windows."""

import re
import subprocess
import threading
from pathlib import Path
from typing import IO

from harness import processes
from harness.display import Display
from harness.record import Record
from harness.windows import Window


# How GLib, GTK and WebKit report a broken assertion or a misuse: "(program:pid): GLib-GObject-
# CRITICAL **: ...", "** (program:pid): WARNING **: ...".
GLIB_COMPLAINT = re.compile(r"(CRITICAL|WARNING) \*\*")


class App:
    def __init__(self, program: Path, environment: dict[str, str], display: Display):
        self.display = display
        self.process = processes.start(
            [str(program)], env=environment, cwd=environment["HOME"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )
        self.stdout: Record[str] = Record("the program's standard output")
        self.stderr: Record[str] = Record("the program's standard error")
        self._readers = [_follow(self.process.stdout, self.stdout), _follow(self.process.stderr, self.stderr)]

    @property
    def pid(self) -> int:
        return self.process.pid

    def is_running(self) -> bool:
        return self.process.poll() is None

    def windows(self) -> list[Window]:
        return self.display.windows(self.pid)

    def wait_for_windows(self, count: int = 1, timeout: float = 20) -> list[Window]:
        return self.display.wait_for_windows(self.pid, count, timeout)

    def wait_for_stdout(self, text: str, timeout: float = 10) -> str:
        """The first standard output line containing `text`."""
        return self.stdout.wait_for(lambda line: text in line, timeout)

    def wait_for_stderr(self, text: str, timeout: float = 10) -> str:
        return self.stderr.wait_for(lambda line: text in line, timeout)

    def stop(self) -> None:
        processes.stop(self.process)
        for reader in self._readers:
            reader.join(5)

    def glib_complaints(self) -> list[str]:
        """The criticals and warnings that GLib and the libraries on it wrote to standard error."""
        return [line for line in self.stderr.items() if GLIB_COMPLAINT.search(line)]

    def output(self) -> str:
        """Everything the program wrote so far, for a failure report."""
        return "\n".join([f"exit status: {self.process.poll()}", "--- stdout", *self.stdout.items(),
                          "--- stderr", *self.stderr.items()])


def _follow(stream: IO[bytes], record: Record[str]) -> threading.Thread:
    def read() -> None:
        for line in stream:
            record.append(line.decode(errors="replace").rstrip("\n"))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    return reader
