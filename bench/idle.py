"""Processor time and wake-ups of an idle window, visible and put away, for our program, the bare
engine (bench/bare_engine) and `chromium --app`, on one page that does what admin pages do while
nobody touches them: a clock that ticks every second and a CSS spinner. Run it through idle.sh,
which puts it on the test network.

For each program and run: a fresh user and session bus, the page loaded, a settle, then one
interval with the window visible and one put away: our program's window closed (it goes to the
tray, hidden, its page alive), the others' windows minimised, as their users would. Per interval:
- processor time of the tree, in ms per second, from the per-thread run times the kernel keeps
  (/proc/PID/task/TID/schedstat, nanoseconds), by process; the display server's own time beside
  it, since a program that draws makes the X server work too;
- wake-ups of the launched process (the program's own; chromium's browser process), per second and
  per thread: voluntary context switches, each one a sleep that something ended.
Only processor time and counts are read, so the figures hold on a busy machine; alternate and
compare within one run all the same.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from contextlib import ExitStack
from dataclasses import dataclass, field
from pathlib import Path

from harness import processes
from harness.accessibility_bus import AccessibilityBus
from harness.admin.content import HTML, Page
from harness.admin.site import ADMIN_HOST, FixtureAdmin
from harness.bus import SessionBus
from harness.certificates import Certificates
from harness.display import Display
from harness.environment import fresh_user
from harness.windows import wait_for_managed_windows
from launch_and_memory import (ADMIN_URL, CHROMIUM, CHROMIUM_FLAGS, LoadClock, _process_name, chromium_profile,
                               our_variants, process_tree, standard_error_to)

# What the page runs, by --page: "admin" (the default) is what an admin dashboard has, a clock that
# ticks every second and a spinner that turns for ever; the others take it apart, to tell what
# each piece costs a page nobody sees.
PAGE_STYLE = """<style>
  body { font: 15px/1.5 system-ui, sans-serif; margin: 28px; }
  #clock { font-size: 32px; font-weight: 700; }
  .spinner { width: 24px; height: 24px; border: 3px solid #e4e7ec; border-top-color: #4f46e5;
             border-radius: 50%; animation: turn 1s linear infinite; }
  @keyframes turn { to { transform: rotate(360deg); } }
</style>"""
CLOCK = '<div id="clock"></div>'
SPINNER = '<div class="spinner"></div>'
TICK = """<script>
  const clock = document.getElementById("clock");
  const tick = () => { clock.textContent = new Date().toLocaleTimeString(); };
  tick();
  setInterval(tick, 1000);
</script>"""
PAGES = {
    "admin": CLOCK + SPINNER + TICK,
    "empty": "",
    "timer": "<script>setInterval(() => {}, 1000);</script>",  # a timer that does nothing
    "format": "<script>let now; setInterval(() => { now = new Date().toLocaleTimeString(); }, 1000);</script>",
    "clock": CLOCK + TICK,  # the clock without the spinner
    "spinner": SPINNER,
}


def idle_page(name: str) -> bytes:
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Quorbit admin</title>{PAGE_STYLE}</head>
<body><h1>Quorbit admin</h1>{PAGES[name]}
<script>
  addEventListener("load", () => fetch("/__report", {{ method: "POST", body: JSON.stringify({{ kind: "loaded" }}) }}));
</script></body></html>
""".encode()



@dataclass
class Sample:
    """Run time in ns by thread (pid, tid) and voluntary switches of the launched process's threads."""
    at: float
    run_ns: dict[tuple[int, int], int]
    names: dict[int, str]  # process names by pid
    switches: dict[int, tuple[str, int]]  # tid -> (thread name, voluntary context switches)
    display_ns: int


@dataclass
class Interval:
    cpu_ms_per_s: dict[str, float]  # by process name
    display_ms_per_s: float
    wakeups_per_s: dict[str, float]  # of the launched process, by thread name

    @property
    def total(self) -> float:
        return sum(self.cpu_ms_per_s.values())


@dataclass
class Contender:
    name: str
    command: list[str]
    puts_away: str  # "close" (to the tray) or "minimise"
    is_chromium: bool = False
    visible: list[Interval] = field(default_factory=list)
    away: list[Interval] = field(default_factory=list)


def thread_run_ns(pid: int) -> dict[int, int]:
    found = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            found[int(task.name)] = int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError):
            continue
    return found


def voluntary_switches(pid: int) -> dict[int, tuple[str, int]]:
    found = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            status = dict(line.split(":\t", 1) for line in (task / "status").read_text().splitlines() if ":\t" in line)
            found[int(task.name)] = (status["Name"].strip(), int(status["voluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            continue
    return found


def sample(root: int, display_pid: int) -> Sample:
    run_ns, names = {}, {}
    for pid in process_tree(root):
        try:
            names[pid] = _process_name(pid)
            run_ns |= {(pid, tid): ns for tid, ns in thread_run_ns(pid).items()}
        except OSError:
            continue
    return Sample(time.monotonic(), run_ns, names, voluntary_switches(root),
                  sum(thread_run_ns(display_pid).values()))


def interval(first: Sample, last: Sample, root: int) -> Interval:
    """What the tree spent between two samples. A thread that ended meanwhile is lost; one that
    began counts from zero."""
    seconds = last.at - first.at
    by_process: dict[str, float] = {}
    for (pid, tid), ns in last.run_ns.items():
        name = "the program's own process" if pid == root else last.names[pid]
        spent = ns - first.run_ns.get((pid, tid), 0)
        by_process[name] = by_process.get(name, 0) + spent / 1e6 / seconds
    wakeups: dict[str, float] = {}
    for tid, (name, count) in last.switches.items():
        before = first.switches.get(tid, (name, 0))[1]
        if count > before:
            wakeups[name] = wakeups.get(name, 0) + (count - before) / seconds
    return Interval(by_process, (last.display_ns - first.display_ns) / 1e6 / seconds, wakeups)


class Bench:
    def __init__(self, display: Display, admin: FixtureAdmin, clock: LoadClock, ca: Path, options):
        self.display, self.admin, self.clock, self.ca, self.options = display, admin, clock, ca, options
        admin.add_route(ADMIN_HOST, "/admin/", clock.serving(Page(idle_page(options.page), headers={"Content-Type": HTML})))

    def measure(self, contender: Contender) -> tuple[Interval, Interval]:
        with ExitStack() as cleanup:
            environment = cleanup.enter_context(fresh_user(self.display))
            cleanup.callback(subprocess.run, ["umount", "--lazy", f"{environment['XDG_RUNTIME_DIR']}/doc"],
                             stderr=subprocess.DEVNULL)
            bus = SessionBus.start(environment)
            cleanup.callback(bus.stop)
            environment |= {"DBUS_SESSION_BUS_ADDRESS": bus.address}
            accessibility = AccessibilityBus.start(environment, bus.address)  # as a desktop runs it
            cleanup.callback(accessibility.stop)
            command = list(contender.command)
            if contender.is_chromium:
                command += chromium_profile(Path(environment["HOME"]), self.ca)
            log = open(Path(environment["HOME"]) / "output.log", "wb")
            cleanup.callback(log.close)
            since = len(self.clock.arrivals)
            program = processes.start(command, env=environment, cwd=environment["HOME"],
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            cleanup.callback(processes.stop, program)
            self.clock.wait_for_loads(1, since)
            [window] = wait_for_managed_windows(self.display, program.pid, 1)
            time.sleep(self.options.settle)
            visible = self._over(program.pid)
            if contender.puts_away == "close":
                window.close()
                wait_for_managed_windows(self.display, program.pid, 0)
            else:
                window.minimize()
            time.sleep(self.options.settle)
            away = self._over(program.pid)
            if program.poll() is not None:
                raise RuntimeError(f"{contender.name} ended before it was measured")
            return visible, away

    def _over(self, root: int) -> Interval:
        first = sample(root, self.display.server_pid)
        time.sleep(self.options.seconds)
        return interval(first, sample(root, self.display.server_pid), root)


def report(contenders: list[Contender], seconds: float, page: str) -> None:
    print(f"\nThe {page} page. Processor time of the tree, ms per second of {seconds:g} s intervals, "
          "median (min-max) over runs; "
          "the X server's own beside it:\n")
    print(f"| | visible, idle | put away | X server, visible / away |\n|---|---|---|---|")
    for contender in contenders:
        def figure(intervals: list[Interval]) -> str:
            totals = [i.total for i in intervals]
            return f"{statistics.median(totals):.2f} ({min(totals):.2f}-{max(totals):.2f})"
        display = (f"{statistics.median(i.display_ms_per_s for i in contender.visible):.2f} / "
                   f"{statistics.median(i.display_ms_per_s for i in contender.away):.2f}")
        away = "closed to the tray" if contender.puts_away == "close" else "minimised"
        print(f"| {contender.name} ({away}) | {figure(contender.visible)} | {figure(contender.away)} | {display} |")
    for contender in contenders:
        print(f"\n{contender.name}, by process (ms/s, median run) and the launched process's wake-ups per second "
              "by thread:")
        for label, intervals in (("visible", contender.visible), ("away", contender.away)):
            typical = sorted(intervals, key=lambda i: i.total)[len(intervals) // 2]
            processes_ = ", ".join(f"{name} {ms:.2f}" for name, ms in
                                   sorted(typical.cpu_ms_per_s.items(), key=lambda item: -item[1]) if ms >= 0.005)
            wakeups = ", ".join(f"{name} {rate:.2f}" for name, rate in
                                sorted(typical.wakeups_per_s.items(), key=lambda item: -item[1]))
            print(f"  {label}: {processes_}\n    wake-ups/s: {sum(typical.wakeups_per_s.values()):.2f} "
                  f"({wakeups or 'none'})")


def parse_options() -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="idle", description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=3, help="measured runs per program (default 3)")
    parser.add_argument("--seconds", type=float, default=30, help="length of each interval (default 30)")
    parser.add_argument("--settle", type=float, default=5,
                        help="seconds after the load and after putting the window away (default 5)")
    parser.add_argument("--without-chromium", action="store_true", help="our program and the bare engine only")
    parser.add_argument("--page", choices=PAGES, default="admin",
                        help="what the page runs (default admin: a ticking clock and a spinner)")
    parser.add_argument("--variant", nargs="+", action="append", metavar=("NAME", "PROGRAM_OR_ENV"),
                        help="measure our program as NAME: NAME [PROGRAM] [VARIABLE=VALUE ...]; repeatable")
    return parser.parse_args()


def contenders_from(options: argparse.Namespace) -> list[Contender]:
    ours = []
    for name, command, environment in our_variants(options):
        settings = [f"{variable}={value}" for variable, value in environment.items()]
        ours.append(Contender(name, ["env", *settings, *command] if settings else command, "close"))
    bare = Contender("bare engine", [str((options.build_dir / "bench/bare_engine/bare_engine").resolve()), ADMIN_URL],
                     "minimise")
    if options.without_chromium:
        return [*ours, bare]
    return [*ours, bare, Contender("chromium --app", [CHROMIUM, f"--app={ADMIN_URL}", *CHROMIUM_FLAGS], "minimise",
                                   is_chromium=True)]


def main() -> int:
    options = parse_options()
    contenders = contenders_from(options)
    certificates = Certificates.in_directory(Path(os.environ["E2E_TLS_DIR"]))
    log = options.build_dir / "idle.log"
    print(f"the bus services' output goes to {log}", flush=True)
    with standard_error_to(log), ExitStack() as cleanup:
        admin = FixtureAdmin(certificates)
        cleanup.callback(admin.stop)
        display = Display.start()
        cleanup.callback(display.stop)
        bench = Bench(display, admin, LoadClock(admin), certificates.ca, options)
        for round_ in range(options.runs):
            for contender in (contenders if round_ % 2 == 0 else reversed(contenders)):
                visible, away = bench.measure(contender)
                contender.visible.append(visible)
                contender.away.append(away)
                print(f"[{round_ + 1}/{options.runs}] {contender.name}: visible {visible.total:.2f} ms/s, "
                      f"away {away.total:.2f} ms/s", flush=True)
        report(contenders, options.seconds, options.page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
