"""Starting helper programs in a process group of their own, and stopping them with everything
they spawned."""

import os
import signal
import subprocess
from pathlib import Path


def start(command: list[str], **options) -> subprocess.Popen:
    return subprocess.Popen(command, start_new_session=True, **options)


def stop(process: subprocess.Popen, grace: float = 5) -> None:
    """SIGTERM to the process, its group and its descendants while it runs; SIGKILL to whatever is
    left after `grace` seconds, or at once once the process has ended."""
    # Taken before any signal: a child whose parent died is adopted elsewhere and leaves the tree.
    tree = [process.pid, *descendants(process.pid)]
    # What a process that has ended left running is killed at once: the program under test keeps
    # termination requests from WebKit's processes, and one still starting would go on to find
    # its bus proxy gone and complain of it.
    if process.poll() is None:
        _signal_all(process.pid, tree, signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    _signal_all(process.pid, tree + descendants(process.pid), signal.SIGKILL)
    process.wait()


def _signal_all(group: int, pids: list[int], number: int) -> None:
    for send, target in [(os.killpg, group), *((os.kill, pid) for pid in pids)]:
        try:
            send(target, number)
        except ProcessLookupError:
            pass


def descendants(pid: int) -> list[int]:
    children: dict[int, list[int]] = {}
    # Listed by hand: pathlib's glob stats each entry and lets through the error of a process that
    # ended in between (ESRCH, not ENOENT).
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            # The command name may hold spaces and parentheses; the fields after its last ")" don't.
            fields = Path(f"/proc/{name}/stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        children.setdefault(int(fields[1]), []).append(int(name))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def web_processes(pid: int) -> list[int]:
    """The WebKit page processes among the descendants of `pid`."""
    found = []
    for child in descendants(pid):
        try:
            if Path(f"/proc/{child}/comm").read_text().strip().startswith("WebKitWebProces"):
                found.append(child)
        except OSError:
            continue  # ended meanwhile
    return found
