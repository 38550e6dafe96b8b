"""The TLS connections a program's network process holds open: its TCP sockets to port 443, read
from /proc. On Debian 12 every connection open at the same time costs WebKit's network process
its own parsed copy of the system CA list (glib-networking 2.74), kept until exit, so the peak
number of connections open at once is a memory figure."""

import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

HTTPS_PORT = 443
ESTABLISHED = "01"


@dataclass
class Connections:
    open_now: int = 0  # at the last sample
    peak: int = 0  # most open at once
    total: int = 0  # distinct connections seen

    def __str__(self) -> str:
        return f"TLS {self.open_now} open, peak {self.peak}, {self.total} in all"


def https_sockets() -> set[int]:
    """Inodes of this network namespace's established TCP sockets to port 443."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            remote_port = int(fields[2].rsplit(":", 1)[1], 16)
            if remote_port == HTTPS_PORT and fields[3] == ESTABLISHED:
                found.add(int(fields[9]))
    return found


def socket_inodes(pid: int) -> set[int]:
    inodes = set()
    try:
        for fd in Path(f"/proc/{pid}/fd").iterdir():
            try:
                target = fd.readlink().name
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(int(target[8:-1]))
    except OSError:
        pass  # ended meanwhile
    return inodes


class Sampler:
    """Samples, every `interval` seconds until stopped, the HTTPS connections of the processes
    that `network_processes()` names (pids, by process name)."""

    def __init__(self, network_processes: Callable[[], dict[str, list[int]]], interval: float = 0.1):
        self._network_processes, self._interval = network_processes, interval
        self._seen: dict[str, set[int]] = {}
        self.by_process: dict[str, Connections] = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self) -> dict[str, Connections]:
        """Ends the sampling after one last sample; gives the figures (the same on a second call)."""
        if self._stop.is_set():
            return self.by_process
        self._stop.set()
        self._thread.join()
        self._sample()
        return self.by_process

    def _run(self) -> None:
        while not self._stop.wait(self._interval):
            self._sample()

    def _sample(self) -> None:
        https = https_sockets()
        for name, pids in self._network_processes().items():
            open_now = set().union(*(socket_inodes(pid) for pid in pids)) & https
            seen = self._seen.setdefault(name, set())
            seen |= open_now
            connections = self.by_process.setdefault(name, Connections())
            connections.open_now = len(open_now)
            connections.peak = max(connections.peak, len(open_now))
            connections.total = len(seen)
