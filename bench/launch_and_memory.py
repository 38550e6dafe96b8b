"""Launch time and memory of Quorbit Desktop against `chromium --app`, on the same local admin page,
in one run on one machine. Run it through launch_and_memory.sh, which puts it on the test network.

For every run of a program: a fresh user (HOME and XDG directories, and for chromium a new
--user-data-dir), a private session bus, the shared virtual screen. Measured:
- launch -> load: from just before the process is spawned to the arrival at the fixture admin of
  the report that the page's `load` handler sends, both on this process's monotonic clock;
- PSS of the process tree (the launched process, its descendants and anything left in its session,
  such as a double-forked helper), from /proc/PID/smaps_rollup, once the page has loaded and the
  programs have settled;
- the same with several admin windows (3 and 6 by default): chromium gets more --app launches on
  one profile; our program gets its New Window key (Control+N), as a user opens more;
- the TLS connections the network process holds: open at the reading, most open at once, and in
  all (tls_connections.py), as each one open at the same time costs memory on Debian 12.
With --http2 the fixture admin sits behind an HTTP/2 front (http2_front.py), as a real admin
server would. The programs alternate, so a slow spell of the machine hits both alike. With
--without-chromium only our program's variants run (no ratios): enough to compare them, such as
the web processes with and without their sandbox. Every run also measures the bare engine
(bench/bare_engine: one GTK window and one web view with the program's settings), the floor of this
stack, with one window, and prints our program's ratios to it beside those to chromium.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from contextlib import ExitStack, contextmanager
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Iterator

from harness import processes
from harness.accessibility_bus import AccessibilityBus
from harness.admin.content import HTML, STATIC, Page
from harness.admin.server import Exchange, Request
from harness.admin.site import ADMIN_HOST, ANY_HOST, FixtureAdmin
from harness.bus import SessionBus
from harness.certificates import Certificates
from harness.display import Display
from harness.environment import fresh_user
from harness.record import Record
from harness.windows import wait_for_managed_windows
from http2_front import BACKEND, Http2Front
from tls_connections import Connections, Sampler

ADMIN_URL = f"https://{ADMIN_HOST}/admin/"
CHROMIUM = "/usr/bin/chromium"
# The flags under which chromium runs here: a real window on the virtual screen, no GPU and no
# background traffic. --window-size matches the size of our window.
CHROMIUM_FLAGS = [
    "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--window-size=1400,900",
]
# What WebKit's web-process sandbox adds to the tree: bubblewrap around each web process, and the
# D-Bus proxies that give the sandboxed processes a filtered session and accessibility bus.
SANDBOX_PROCESSES = ("bwrap", "xdg-dbus-proxy")
# The big shared objects of each engine, to notice other programs on the machine sharing them.
WEBKIT_LIBRARY = "libwebkit2gtk-4.1.so"
CHROMIUM_LIBRARY = "/usr/lib/chromium/chromium"
LOAD_TIMEOUT = 60
PUSH_SCRIPT = Path(__file__).resolve().parent.parent / "src/windows/chat-inject.js"


@dataclass
class Arrival:
    at: float  # time.monotonic()
    report: dict


class LoadClock:
    """Takes over the fixture admin's report route, to stamp each report as it arrives; stamps
    the requests for the admin page too, which splits a launch into start-up and page load."""

    def __init__(self, admin: FixtureAdmin):
        self.arrivals: Record[Arrival] = Record("the load reports")
        self.page_requests: Record[float] = Record("the admin page requests")
        admin.add_route(ANY_HOST, "/__report", self._receive)

    def serving(self, page: Page) -> Callable[[Request, Exchange], None]:
        def stamped(request: Request, exchange: Exchange) -> None:
            self.page_requests.append(time.monotonic())
            page(request, exchange)
        return stamped

    def _receive(self, request: Request, exchange: Exchange) -> None:
        at = time.monotonic()
        try:
            report = json.loads(request.body)
        except ValueError:
            exchange.respond(400)
            return
        self.arrivals.append(Arrival(at, report))
        exchange.respond(204)

    def wait_for_loads(self, count: int, since: int) -> list[Arrival]:
        """The first `count` load reports from index `since` on, waiting for them as needed."""
        found: list[Arrival] = []
        while len(found) < count:
            seen = {id(arrival) for arrival in found}
            found.append(self.arrivals.wait_for(
                lambda a: a.report.get("kind") == "loaded" and id(a) not in seen, LOAD_TIMEOUT, since))
        return found


@dataclass
class Measurement:
    launch_to_load_ms: float
    launch_to_request_ms: float
    pss_kib: int
    by_process: dict[str, list[int]]  # PSS in KiB of each process, by name
    # Services that the bus started for the program (accessibility, portals, notifications): not
    # counted, since a desktop session runs them for every application anyway.
    bus_services: dict[str, list[int]]
    sharers: int  # processes outside the tree that map the program's engine library
    tls: dict[str, Connections]  # of the network process, by process name
    # Private memory (Private_Clean + Private_Dirty) of the tree: unlike PSS, it does not read low
    # while other programs on the machine map the same libraries.
    uss_kib: int = 0
    # Where each process's memory lies (mapping_groups): PSS and private KiB by kind, by process.
    mappings: dict[str, dict[str, tuple[int, int]]] = field(default_factory=dict)
    # Processor time (user + system) the tree had used when its first load report arrived: unlike
    # the launch times, it hardly grows when other work on the machine takes the processors.
    cpu_to_load_ms: float = 0


@dataclass
class Contender:
    """A program under measurement: ours (in some variant) or chromium."""

    name: str
    command: list[str]
    engine_library: str
    extra_environment: dict[str, str] = field(default_factory=dict)
    is_chromium: bool = False
    is_bare_engine: bool = False  # has one window only: measured with one window
    launches: list[Measurement] = field(default_factory=list)
    many_windows: dict[int, list[Measurement]] = field(default_factory=dict)  # by window count


class Bench:
    def __init__(self, display: Display, admin: FixtureAdmin, clock: LoadClock, ca: Path, settle: float,
                 quiet_wait: float):
        self.display, self.admin, self.clock, self.ca = display, admin, clock, ca
        self.settle, self.quiet_wait = settle, quiet_wait
        page = Page(admin_page(), headers={"Content-Type": HTML})
        self.admin.add_route(ADMIN_HOST, "/admin/", self.clock.serving(page))

    def measure(self, contender: Contender, windows: int) -> Measurement:
        with ExitStack() as cleanup:
            environment = cleanup.enter_context(fresh_user(self.display))
            # Chromium has the bus start the document portal, whose file system stays mounted in
            # the runtime directory after the bus has gone; the mount is this namespace's alone.
            cleanup.callback(subprocess.run, ["umount", "--lazy", f"{environment['XDG_RUNTIME_DIR']}/doc"],
                             stderr=subprocess.DEVNULL)
            bus = SessionBus.start(environment)
            cleanup.callback(bus.stop)
            environment |= {"DBUS_SESSION_BUS_ADDRESS": bus.address, **contender.extra_environment}
            # A desktop session's accessibility bus is up before any application starts; started on
            # demand here, its start would be charged to the program that asks first. Started by
            # the bench, not by the bus, so that a bus that starts none of the machine's services
            # (as on a machine with a whole desktop installed) serves the same.
            accessibility = AccessibilityBus.start(environment, bus.address)
            cleanup.callback(accessibility.stop)
            command = list(contender.command)
            if contender.is_chromium:
                command += chromium_profile(Path(environment["HOME"]), self.ca)
            log = open(Path(environment["HOME"]) / "output.log", "wb")
            cleanup.callback(log.close)

            since, requests_since = len(self.clock.arrivals), len(self.clock.page_requests)
            spawned = time.monotonic()
            program = processes.start(command, env=environment, cwd=environment["HOME"],
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            cleanup.callback(processes.stop, program)
            sampler = Sampler(lambda: network_processes(program.pid))
            cleanup.callback(sampler.stop)
            try:
                [first] = self.clock.wait_for_loads(1, since)
                cpu_to_load_ms = tree_cpu_ms(program.pid)
                for count in range(2, windows + 1):
                    if contender.is_chromium:
                        # A second launch on the same profile hands its window to the first and ends.
                        subprocess.run(command, env=environment, cwd=environment["HOME"], timeout=30,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=log)
                    else:
                        [window, *_] = wait_for_managed_windows(self.display, program.pid, count - 1)
                        window.press("ctrl+n")
                    self.clock.wait_for_loads(count, since)
            except (TimeoutError, subprocess.TimeoutExpired):
                log.flush()
                output = (Path(environment["HOME"]) / "output.log").read_text(errors="replace")
                raise RuntimeError(f"{contender.name}: no load report in time; its output:\n{output[-4000:]}")
            time.sleep(self.settle)
            sharers = self._wait_for_no_sharers(program.pid, contender.engine_library)
            by_process = tree_pss_kib(program.pid)
            tls = sampler.stop()
            uss = sum(_uss_kib(pid) for pid in process_tree(program.pid))
            mappings = {}
            for pid in process_tree(program.pid):
                try:
                    mappings[f"{_process_name(pid)} {pid}"] = mapping_groups(pid)
                except OSError:
                    continue
            if program.poll() is not None:
                raise RuntimeError(f"{contender.name} ended before it was measured")
            bus_services = tree_pss_kib(bus_daemon_pid(environment))
            requested = self.clock.page_requests.wait_for(lambda _: True, 0, requests_since)
            return Measurement((first.at - spawned) * 1000, (requested - spawned) * 1000,
                               sum(map(sum, by_process.values())), by_process, bus_services, sharers, tls,
                               uss, mappings, cpu_to_load_ms)

    def _wait_for_no_sharers(self, root: int, library: str) -> int:
        """Waits, up to the limit, until no process outside the tree of `root` maps `library`;
        gives how many still do."""
        deadline = time.monotonic() + self.quiet_wait
        while (sharers := sharers_outside(process_tree(root), library)) and time.monotonic() < deadline:
            time.sleep(0.5)
        return sharers

def chromium_profile(home: Path, ca: Path) -> list[str]:
    """Chromium's arguments for a fresh profile in `home` that trusts the test CA: chromium reads
    trust from the user's own NSS database, not from the system's CA list."""
    database = home / ".pki/nssdb"
    database.mkdir(parents=True)
    certutil = ["certutil", "-d", f"sql:{database}"]
    subprocess.run([*certutil, "-N", "--empty-password"], check=True, capture_output=True)
    subprocess.run([*certutil, "-A", "-t", "C,,", "-n", "test CA", "-i", str(ca)],
                   check=True, capture_output=True)
    return [f"--user-data-dir={home / 'chromium-profile'}"]


def admin_page() -> bytes:
    """The fixture admin page as a real admin serves it: without the suite's console relay, which
    posts every console line of the page to the fixture admin. Our push script logs as it
    connects, and each of those posts would open a TLS connection (3.7 MB in WebKit's network
    process on Debian 12) that no real admin would cause."""
    relay = b'<script src="/__harness/console.js"></script>'
    page = (STATIC / "admin.html").read_bytes()
    if relay not in page:
        raise RuntimeError("the fixture admin page no longer loads the console relay: update the bench")
    return page.replace(relay, b"")


def process_tree(root: int) -> list[int]:
    """The process `root`, its descendants and whatever else stays in its session."""
    parents, sessions = {}, {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            # The command name may hold spaces and parentheses; the fields after its last ")" don't.
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        pid = int(stat.parent.name)
        parents[pid], sessions[pid] = int(fields[1]), int(fields[3])

    def in_tree(pid: int) -> bool:
        while pid > 1:
            if pid == root or sessions.get(pid) == root:
                return True
            pid = parents.get(pid, 0)
        return False

    return list(filter(in_tree, parents))


def tree_cpu_ms(root: int) -> float:
    """User and system time, in ms, of the processes of the tree of `root` that still run."""
    ticks = 0
    for pid in process_tree(root):
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks += int(fields[11]) + int(fields[12])  # utime, stime
    return ticks * 1000 / os.sysconf("SC_CLK_TCK")


def tree_pss_kib(root: int) -> dict[str, list[int]]:
    """PSS in KiB of each process of the tree of `root`, by name."""
    by_process: dict[str, list[int]] = {}
    for pid in process_tree(root):
        try:
            pss = _pss_kib(pid)
            name = _process_name(pid)
        except OSError:
            continue  # ended meanwhile
        by_process.setdefault(name, []).append(pss)
    return by_process


def network_processes(root: int) -> dict[str, list[int]]:
    """The network processes of the tree of `root` (WebKit's, chromium's network service), by name."""
    found: dict[str, list[int]] = {}
    for pid in process_tree(root):
        try:
            name = _process_name(pid)
        except OSError:
            continue
        if "NetworkProcess" in name or name.endswith("utility network"):
            found.setdefault(name, []).append(pid)
    return found


def sharers_outside(tree: list[int], library: str) -> int:
    """How many processes outside `tree` map `library`. They share its pages with the tree, so
    the tree's PSS reads lower than on a quiet machine: other runs of WebKit programs, say."""
    inside = set(tree)
    count = 0
    for maps in Path("/proc").glob("[0-9]*/maps"):
        if int(maps.parent.name) in inside:
            continue
        try:
            count += library in maps.read_text()
        except OSError:
            continue
    return count


def bus_daemon_pid(environment: dict[str, str]) -> int:
    wanted = f"--address=unix:path={environment['XDG_RUNTIME_DIR']}/bus".encode()
    for cmdline in Path("/proc").glob("[0-9]*/cmdline"):
        try:
            if wanted in cmdline.read_bytes().split(b"\0"):
                return int(cmdline.parent.name)
        except OSError:
            continue
    raise RuntimeError("the session bus daemon is gone")


def _pss_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


# Kinds of mapping, by a part of the mapped file's path; the first that matches names the kind.
MAPPING_KINDS = [
    ("Mesa+LLVM", ("libLLVM", "_dri.so", "libgallium", "libglapi", "mesa", "libEGL", "libGL", "libgbm")),
    ("flite", ("libflite",)),
    ("WebKit+JSC", ("libwebkit2gtk", "libjavascriptcore")),
    ("ICU", ("libicu",)),
    ("other libraries", (".so",)),
]


def mapping_groups(pid: int) -> dict[str, tuple[int, int]]:
    """PSS and private KiB of process `pid` by kind of mapping: the kinds above, anonymous memory
    (heap, stacks, JIT, mappings without a file) and other files (fonts, caches, the program)."""
    groups: dict[str, list[int]] = {}
    kind = "anonymous"
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        fields = line.split()
        if not fields[0].endswith(":") or fields[0] == "VmFlags:":
            if "-" in fields[0] and not fields[0].endswith(":"):  # a mapping's header line
                path = fields[5] if len(fields) > 5 else ""
                if not path.startswith("/"):
                    kind = "anonymous"
                else:
                    kind = next((name for name, parts in MAPPING_KINDS if any(part in path for part in parts)),
                                "other files")
            continue
        if fields[0] in ("Pss:", "Private_Clean:", "Private_Dirty:"):
            figures = groups.setdefault(kind, [0, 0])
            figures[0 if fields[0] == "Pss:" else 1] += int(fields[1])
    return {name: (pss, private) for name, (pss, private) in groups.items()}


def _uss_kib(pid: int) -> int:
    try:
        lines = Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
    except OSError:
        return 0
    return sum(int(line.split()[1]) for line in lines if line.startswith(("Private_Clean:", "Private_Dirty:")))


def _process_name(pid: int) -> str:
    """The executable's name, with chromium's process type (renderer, utility network, ...)."""
    arguments = Path(f"/proc/{pid}/cmdline").read_bytes().rstrip(b"\0").decode(errors="replace").split("\0")
    if len(arguments) == 1:
        arguments = arguments[0].split()  # chromium's children rewrite theirs as one string
    options = dict(argument[2:].split("=", 1) for argument in arguments if argument.startswith("--") and "=" in argument)
    kind = " ".join(filter(None, [options.get("type"), options.get("utility-sub-type", "").split(".")[0]]))
    return f"{Path(arguments[0]).name} {kind}".strip()


def median_and_range(values: list[float]) -> str:
    return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"


def report(contenders: list[Contender], runs: int, settle: float, window_counts: list[int]) -> None:
    chromium = next((c for c in contenders if c.is_chromium), None)
    bare = next((c for c in contenders if c.is_bare_engine), None)
    # Pages shared with a program outside the trees make both PSS and USS read low: no ratio then.
    shared = any(m.sharers for c in contenders for m in every_measurement(c))

    def median_pss_mb(measurements: list[Measurement]) -> float | None:
        return statistics.median(m.pss_kib for m in measurements) / 1024 if measurements else None

    def pss_by_windows(contender: Contender) -> dict[int, float | None]:
        return {1: median_pss_mb(contender.launches),
                **{n: median_pss_mb(contender.many_windows.get(n, [])) for n in window_counts}}

    print(f"\n{runs} runs each with one window, alternating; PSS {settle:g} s after the last load event; "
          "median (min-max); ratios are medians, program / chromium\n")
    counts = [1, *window_counts]
    print(f"{'program':<24} {'launch->request ms':>19} {'launch->load ms':>18} {'time ratio':>10}"
          + "".join(f" {f'PSS MB, {n} win':>17} {'ratio':>6}" for n in counts)
          + (f" {'to bare engine: request, load, PSS':>36}" if bare else ""))
    base_ms = statistics.median(m.launch_to_load_ms for m in chromium.launches) if chromium else None
    base_pss = pss_by_windows(chromium) if chromium else {}
    for contender in contenders:
        ms = statistics.median(m.launch_to_load_ms for m in contender.launches)
        request = median_and_range([m.launch_to_request_ms for m in contender.launches])
        launch = median_and_range([m.launch_to_load_ms for m in contender.launches])
        row = f"{contender.name:<24} {request:>19} {launch:>18} {f'{ms / base_ms:.2f}' if base_ms else '-':>10}"
        for n, pss in pss_by_windows(contender).items():
            measurements = contender.launches if n == 1 else contender.many_windows.get(n, [])
            figure = median_and_range([m.pss_kib / 1024 for m in measurements]) if measurements else "-"
            ratio = f"{pss / base_pss[n]:.2f}" if pss and base_pss.get(n) and not shared else "-"
            row += f" {figure:>17} {ratio:>6}"
        if bare and contender is not bare:
            row += f" {bare_engine_ratios(contender, bare, shared):>36}"
        print(row)

    print("\nProcessor time (user + system) of the tree from launch to the load report, ms, median (min-max); "
          "load on the machine hardly changes it:")
    for contender in contenders:
        print(f"  {contender.name}: {median_and_range([m.cpu_to_load_ms for m in contender.launches])}")

    print("\nPrivate memory (USS) MB of the tree, medians, and ratio to chromium; unaffected by other programs "
          "sharing the libraries:")
    for contender in contenders:
        figures = []
        for n in counts:
            ours = [m.uss_kib for m in (contender.launches if n == 1 else contender.many_windows.get(n, []))]
            theirs = [m.uss_kib for m in (chromium.launches if n == 1 else chromium.many_windows.get(n, []))
                      ] if chromium else []
            if ours and theirs and not shared:
                mine, base = statistics.median(ours) / 1024, statistics.median(theirs) / 1024
                figures.append(f"{n} win {mine:.0f} ({mine / base:.2f}x)")
            elif ours:
                figures.append(f"{n} win {statistics.median(ours) / 1024:.0f}")
        print(f"  {contender.name}: {', '.join(figures)}")

    print("\nThe web-process sandbox's own processes (bwrap, xdg-dbus-proxy), PSS MB, medians by window count:")
    for contender in contenders:
        if contender.is_chromium:
            continue
        sandbox = []
        for n in counts:
            measurements = contender.launches if n == 1 else contender.many_windows.get(n, [])
            if measurements:
                kib = [sum(sum(v) for name, v in m.by_process.items() if name.split()[0] in SANDBOX_PROCESSES)
                       for m in measurements]
                sandbox.append(f"{n} win {statistics.median(kib) / 1024:.1f}")
        print(f"  {contender.name}: {', '.join(sandbox)}")

    print("\nPSS MB per extra window, (PSS with n windows - PSS with one) / (n - 1), medians:")
    for contender in contenders:
        pss = pss_by_windows(contender)
        costs = [f"{n} windows: {(pss[n] - pss[1]) / (n - 1):.1f}" for n in window_counts if pss[n] and pss[1]]
        print(f"  {contender.name}: {', '.join(costs) or '-'}")

    print("\nWhere the memory lies, one window (median run): MB PSS / private, by kind of mapping:")
    for contender in contenders:
        typical = sorted(contender.launches, key=lambda m: m.pss_kib)[len(contender.launches) // 2]
        print(f"  {contender.name}:")
        for process, groups in sorted(typical.mappings.items()):
            ordered = sorted(groups.items(), key=lambda item: -item[1][1])
            print(f"    {process}: " + ", ".join(f"{kind} {pss / 1024:.1f}/{private / 1024:.1f}"
                                                for kind, (pss, private) in ordered if pss >= 512 or private >= 512))

    for n in counts:
        print(f"\nPSS MB by process, {n} window{'s' if n > 1 else ''} (median run); the network process's TLS "
              "connections to port 443:")
        for contender in contenders:
            measurements = contender.launches if n == 1 else contender.many_windows.get(n, [])
            if not measurements:
                continue
            typical = sorted(measurements, key=lambda m: m.pss_kib)[len(measurements) // 2]
            print(f"  {contender.name}: {_breakdown(typical.by_process)}")
            for name, connections in typical.tls.items():
                print(f"    {name}: {connections}")
            if n == 1:
                print(f"    not counted, bus services: {_breakdown(typical.bus_services)}")
    for contender in contenders:
        shared = [m for m in every_measurement(contender) if m.sharers]
        if shared:
            print(f"\nWarning: {len(shared)} memory readings of {contender.name} were taken while other "
                  f"processes on this machine (up to {max(m.sharers for m in shared)}) mapped "
                  f"{contender.engine_library}: its PSS reads low then. Measure on a quiet machine.")


def bare_engine_ratios(contender: Contender, bare: Contender, shared: bool) -> str:
    """Launch -> request, launch -> load and PSS with one window, each as the ratio of medians to
    the bare engine's; no PSS ratio when other programs shared the library while it was read."""
    def ratio(value: Callable[[Measurement], float]) -> float:
        return (statistics.median(map(value, contender.launches)) / statistics.median(map(value, bare.launches)))
    pss = "-" if shared else f"{ratio(lambda m: m.pss_kib):.2f}"
    return f"{ratio(lambda m: m.launch_to_request_ms):.2f} {ratio(lambda m: m.launch_to_load_ms):.2f} {pss}"


def every_measurement(contender: Contender) -> list[Measurement]:
    return contender.launches + [m for ms in contender.many_windows.values() for m in ms]


def summary_table(contenders: list[Contender], window_counts: list[int]) -> None:
    """The goals' table, as markdown: our program's first variant against chromium, medians. A
    process elsewhere on the machine that maps either engine's library while memory is read shares
    its pages with the tree, which then reads low: PSS ratios are left out then, and said why."""
    chromium = next((c for c in contenders if c.is_chromium), None)
    ours = next(c for c in contenders if not c.is_chromium and not c.is_bare_engine)
    bares = [c for c in contenders if c.is_bare_engine]
    if bares:
        bare_engine_table(ours, bares)
    if chromium is None:
        return
    shared = any(m.sharers for c in (ours, chromium) for m in every_measurement(c))

    def median(values: list[float]) -> float | None:
        return statistics.median(values) if values else None

    def at(contender: Contender, n: int) -> list[Measurement]:
        return contender.launches if n == 1 else contender.many_windows.get(n, [])

    def row(label: str, mine: float | None, theirs: float | None, unit: str, ratio: bool) -> str:
        def shown(value: float | None) -> str:
            return "-" if value is None else f"{value:.0f} {unit}"
        quotient = f"{mine / theirs:.2f}x" if ratio and mine and theirs else ""
        return f"| {label} | {shown(mine)} | {shown(theirs)} | {quotient} |"

    print(f"\n| | {ours.name} | chromium --app | ratio |\n|---|---|---|---|")
    print(row("launch -> page request", median([m.launch_to_request_ms for m in ours.launches]),
              median([m.launch_to_request_ms for m in chromium.launches]), "ms", False))
    print(row("launch -> load", median([m.launch_to_load_ms for m in ours.launches]),
              median([m.launch_to_load_ms for m in chromium.launches]), "ms", True))
    for n in [1, *window_counts]:
        print(row(f"PSS, {n} window{'s' if n > 1 else ''}", median([m.pss_kib / 1024 for m in at(ours, n)]),
                  median([m.pss_kib / 1024 for m in at(chromium, n)]), "MB", not shared))
    print(row("private memory (USS), 1 window", median([m.uss_kib / 1024 for m in ours.launches]),
              median([m.uss_kib / 1024 for m in chromium.launches]), "MB", not shared))

    def per_extra_window(contender: Contender) -> str:
        one = median([m.pss_kib / 1024 for m in contender.launches])
        costs = [(median([m.pss_kib / 1024 for m in at(contender, n)]) - one) / (n - 1)
                 for n in window_counts if at(contender, n) and one]
        return f"{min(costs):.1f}-{max(costs):.1f} MB" if costs else "-"

    print(f"| per extra window (PSS) | {per_extra_window(ours)} | {per_extra_window(chromium)} | |")
    if shared:
        print("\nAnother WebKit or chromium program ran while memory was measured: no PSS ratio (nor USS "
              "ratio, since the libraries' pages it maps too stop being private). Measure on a quiet machine.")


def bare_engine_table(ours: Contender, bares: list[Contender]) -> None:
    """The shell's cost over the bare engine (and over the bare engine running the program's push
    client), one window, as markdown: medians and their ratios."""
    shared = any(m.sharers for c in (ours, *bares) for m in c.launches)
    print(f"\n| one window | {ours.name} | " + " | ".join(f"{bare.name} | ratio" for bare in bares)
          + " |\n|---|---|" + "---|---|" * len(bares))
    rows = [("launch -> page request", lambda m: m.launch_to_request_ms, "ms", True),
            ("launch -> load", lambda m: m.launch_to_load_ms, "ms", True),
            ("processor time to load", lambda m: m.cpu_to_load_ms, "ms", True),
            ("PSS", lambda m: m.pss_kib / 1024, "MB", not shared),
            ("private memory (USS)", lambda m: m.uss_kib / 1024, "MB", not shared)]
    for label, value, unit, ratio in rows:
        mine = statistics.median(map(value, ours.launches))
        cells = []
        for bare in bares:
            theirs = statistics.median(map(value, bare.launches))
            cells.append(f"{theirs:.0f} {unit} | {f'{mine / theirs:.2f}x' if ratio else ''}")
        print(f"| {label} | {mine:.0f} {unit} | " + " | ".join(cells) + " |")
    by_kind = {}
    for contender in (ours, *bares):
        typical = sorted(contender.launches, key=lambda m: m.pss_kib)[len(contender.launches) // 2]
        by_kind[contender.name] = {name.split()[0]: sum(kib) / 1024 for name, kib in typical.by_process.items()}
    names = sorted(set().union(*by_kind.values()), key=lambda name: -by_kind[ours.name].get(name, 0))

    def breakdown(contender: Contender) -> str:
        return ", ".join(f"{name} {by_kind[contender.name][name]:.1f}" for name in names
                         if name in by_kind[contender.name])
    print(f"| PSS by process (median run) | {breakdown(ours)} | "
          + " | ".join(f"{breakdown(bare)} | " for bare in bares) + "|")
    if shared:
        print("\nAnother WebKit program ran while memory was measured: no memory ratio to the bare engine.")


def _breakdown(by_process: dict[str, list[int]]) -> str:
    ordered = sorted(by_process.items(), key=lambda item: -sum(item[1]))
    return ", ".join(f"{name}{f' x{len(kib)}' if len(kib) > 1 else ''} {sum(kib) / 1024:.1f}" for name, kib in ordered)


def parse_options() -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="launch_and_memory", description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=10, help="measured launches per program (default 10)")
    parser.add_argument("--windows", type=int, nargs="*", default=[3, 6], metavar="N",
                        help="window counts measured besides one (default 3 6; none: only one window)")
    parser.add_argument("--multi-window-runs", type=int, default=3,
                        help="measurements per program and window count besides one (default 3)")
    parser.add_argument("--http2", action="store_true",
                        help="put the fixture admin behind an HTTP/2 front (Debian's nginx)")
    parser.add_argument("--settle", type=float, default=3, help="seconds between load and memory (default 3)")
    parser.add_argument("--quiet-wait", type=float, default=120,
                        help="longest wait, after the settle, for other programs sharing the engine's "
                             "library to end before memory is read (default 120 s)")
    parser.add_argument("--variant", nargs="+", action="append", metavar=("NAME", "PROGRAM_OR_ENV"),
                        help="measure our program as NAME, in place of the build's: "
                             "NAME [PROGRAM] [VARIABLE=VALUE ...]; repeat to compare variants")
    parser.add_argument("--without-chromium", action="store_true",
                        help="measure only our program's variants: no chromium, no ratios")
    parser.add_argument("--verbose", action="store_true", help="print every measurement")
    return parser.parse_args()


def our_variants(options: argparse.Namespace) -> list[tuple[str, list[str], dict[str, str]]]:
    """Name, command and extra environment of each --variant NAME [PROGRAM] [VARIABLE=VALUE ...],
    or of the build's program alone."""
    program = str((options.build_dir / "quorbit-desktop").resolve())
    variants = []
    for name, *rest in options.variant or [["quorbit-desktop"]]:
        command = [rest.pop(0)] if rest and "=" not in rest[0] else [program]
        variants.append((name, command, dict(item.split("=", 1) for item in rest)))
    return variants


def contenders_from(options: argparse.Namespace) -> list[Contender]:
    ours = [Contender(name, command, WEBKIT_LIBRARY, environment)
            for name, command, environment in our_variants(options)]
    engine = str((options.build_dir / "bench/bare_engine/bare_engine").resolve())
    bare = Contender("bare engine", [engine, ADMIN_URL], WEBKIT_LIBRARY, is_bare_engine=True)
    # The same, running the program's push client in the page: the share of the program's cost
    # that is the push subscription (a web socket and its authorisation), not the shell.
    bare_push = Contender("bare engine + push", [engine, "--script", str(PUSH_SCRIPT), ADMIN_URL], WEBKIT_LIBRARY,
                          is_bare_engine=True)
    if options.without_chromium:
        return [*ours, bare, bare_push]
    chromium = [CHROMIUM, f"--app={ADMIN_URL}", *CHROMIUM_FLAGS]
    return [*ours, bare, bare_push, Contender("chromium --app", chromium, CHROMIUM_LIBRARY, is_chromium=True)]


@contextmanager
def standard_error_to(path: Path) -> Iterator[None]:
    """Sends what the bus daemons and the services they start write to `path`: they inherit
    standard error, and would bury the results."""
    saved = os.dup(2)
    with open(path, "wb") as log:
        os.dup2(log.fileno(), 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)


def main() -> int:
    options = parse_options()
    contenders = contenders_from(options)
    certificates = Certificates.in_directory(Path(os.environ["E2E_TLS_DIR"]))
    log = options.build_dir / "launch_and_memory.log"
    print(f"the bus services' output goes to {log}", flush=True)
    with standard_error_to(log), ExitStack() as cleanup:
        if options.http2:
            admin = FixtureAdmin(certificates, address=("127.0.0.1", 8443), plain_address=BACKEND)
            cleanup.callback(admin.stop)
            front = Http2Front(certificates.server_certificate, certificates.server_key)
            cleanup.callback(front.stop)
        else:
            admin = FixtureAdmin(certificates)
            cleanup.callback(admin.stop)
        display = Display.start()
        cleanup.callback(display.stop)
        bench = Bench(display, admin, LoadClock(admin), certificates.ca, options.settle, options.quiet_wait)

        # One unrecorded launch each, so that no program pays alone for a cold file cache.
        for contender in contenders:
            bench.measure(contender, 1)
        plan = [(round_, windows)
                for windows, count in ((1, options.runs), *((n, options.multi_window_runs) for n in options.windows))
                for round_ in range(count)]
        for number, (round_, windows) in enumerate(plan, 1):
            # Alternate, and turn the order around every round.
            for contender in (contenders if round_ % 2 == 0 else reversed(contenders)):
                if contender.is_bare_engine and windows > 1:
                    continue
                measured = bench.measure(contender, windows)
                (contender.launches if windows == 1
                 else contender.many_windows.setdefault(windows, [])).append(measured)
                if options.verbose:
                    print(f"[{number}/{len(plan)}] {contender.name}, {windows} window(s): "
                          f"{measured.launch_to_load_ms:.0f} ms (page requested at "
                          f"{measured.launch_to_request_ms:.0f}; {measured.cpu_to_load_ms:.0f} ms of processor time), "
                          f"{measured.pss_kib / 1024:.1f} MB: "
                          f"{_breakdown(measured.by_process)}; USS {measured.uss_kib / 1024:.1f} MB; "
                          f"{'; '.join(f'{name} {tls}' for name, tls in measured.tls.items())}"
                          f"{f' [{measured.sharers} outside sharers]' if measured.sharers else ''}", flush=True)
        print(f"HTTP/{'2' if options.http2 else '1.1'} to the admin")
        report(contenders, options.runs, options.settle, options.windows)
        summary_table(contenders, options.windows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
