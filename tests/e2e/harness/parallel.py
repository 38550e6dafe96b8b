"""Runs the end-to-end suite's sessions side by side, each session's tests split over workers (run.sh
calls it, as root):

    /usr/bin/python3 -m harness.parallel BUILD_DIR [PYTEST_ARGUMENT...]

Every worker is a pytest run in a sandbox of its own (harness/sandbox.py: its own network and mount
namespaces, test CA and fixture admin), with its own display or compositor and buses, so no worker
sees another's program, windows or requests. The workers of a session take their tests from a
queue the longest first (the times of the last runs here, else the suite's record of them), so they
end close together. What several tests share and costs minutes (the update builds) is made once,
here, before the workers start.

E2E_WORKERS sets how many workers run at once (by default as many as the machine has cores, fewer
when its memory is short); 1 runs the sessions one after another in one worker each, the tests in
the order pytest collects them, with pytest's output as it comes. Otherwise each worker's output
goes to BUILD_DIR/e2e-logs/SESSION-N.log, and the log of a worker that failed is printed whole at
the end, under the name of the worker and the tests that failed in it.
"""

import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parents[1]
SESSIONS = ("x11", "wayland", "gnome")
# Measured on this suite's own runs; the times of the last runs in the build folder come first.
RECORDED_TIMES = HERE / "test-times.json"
UNKNOWN_TEST_TIME = 10.0  # seconds, for a test neither record knows: a new test runs early
WORKER_MEMORY = 1.5 * 2**30  # a display, a program with its web processes, buses, pytest
# Each worker of the GNOME session starts a GNOME Shell of its own, which costs more than its few
# tests take: one worker runs them all.
ONE_WORKER_SESSIONS = ("gnome",)
# The fixtures that give the update builds, which every worker would otherwise build again.
UPDATE_BUILD_FIXTURES = ("builds", "update_builds")


@dataclass
class Worker:
    session: str
    number: int
    count: int
    log: Path | None
    times: Path
    process: subprocess.Popen = field(init=False)
    started: float = field(init=False)

    @property
    def name(self) -> str:
        return f"{self.session} worker {self.number} of {self.count}"


def default_workers() -> int:
    cores = len(os.sched_getaffinity(0))
    with open("/proc/meminfo") as meminfo:
        total = next(int(line.split()[1]) * 1024 for line in meminfo if line.startswith("MemTotal:"))
    return max(1, min(cores, int(total // WORKER_MEMORY)))


def pytest_command(build_dir: Path, session: str, arguments: list[str]) -> list[str]:
    return ["/usr/bin/python3", "-m", "pytest", "-p", "no:cacheprovider", "-p", "harness.queue",
            f"--rootdir={HERE}", f"--build-dir={build_dir}", f"--session={session}",
            *arguments]


def environment() -> dict[str, str]:
    return os.environ | {"PYTHONDONTWRITEBYTECODE": "1"}


def collect(build_dir: Path, sessions: list[str], arguments: list[str], folder: Path) -> dict:
    """Each session's units of work, collected side by side; exits with pytest's status on a failure."""
    runs = {}
    for session in sessions:
        listing = folder / f"units-{session}.json"
        runs[session] = (listing, subprocess.Popen(
            [*pytest_command(build_dir, session, arguments), "--collect-only", "-q", f"--e2e-list={listing}"],
            cwd=HERE, env=environment(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
    units = {}
    for session, (listing, run) in runs.items():
        output, _ = run.communicate()
        if run.returncode not in (0, 5):
            sys.stdout.write(output)
            print(f"tests/e2e/run.sh: collecting the {session} session's tests failed", file=sys.stderr)
            sys.exit(run.returncode)
        units[session] = json.loads(listing.read_text()) if listing.exists() else []
    return units


def known_times(build_dir: Path) -> dict[str, float]:
    times: dict[str, float] = {}
    for record in (RECORDED_TIMES, build_dir / "e2e-times.json"):
        if record.exists():
            times |= json.loads(record.read_text())
    return times


def estimate(session: str, unit: dict, times: dict[str, float]) -> float:
    return sum(times.get(f"{session} {test}", UNKNOWN_TEST_TIME) for test in unit["tests"])


def share_workers(total: int, load: dict[str, float], units: dict) -> dict[str, int]:
    """Workers per session in proportion to its expected time; each at least one, none more than it
    has units to give."""
    whole = sum(load.values()) or 1.0
    counts = {session: 1 if session in ONE_WORKER_SESSIONS else
              max(1, min(len(units[session]), round(total * time / whole))) for session, time in load.items()}
    while sum(counts.values()) > max(total, len(counts)):
        largest = max(counts, key=lambda session: counts[session] / (load[session] or 1.0) * whole)
        if counts[largest] == 1:
            break
        counts[largest] -= 1
    return counts


def make_shared_setups(build_dir: Path, units: dict) -> None:
    if any(name in UPDATE_BUILD_FIXTURES for session_units in units.values() for unit in session_units
           for name in unit["fixtures"]):
        print("== the update tests' builds", flush=True)
        sys.path.insert(0, str(HERE))
        from harness.updates import BUILDS_MADE, make_builds
        make_builds(build_dir)
        os.environ[BUILDS_MADE] = str(build_dir)


def start(worker: Worker, build_dir: Path, arguments: list[str], queue: Path) -> None:
    command = ["/usr/bin/python3", "-m", "harness.sandbox",
               *pytest_command(build_dir, worker.session, arguments),
               f"--e2e-queue={queue}", f"--e2e-times={worker.times}"]
    output = open(worker.log, "w") if worker.log else None
    worker.started = time.monotonic()
    worker.process = subprocess.Popen(command, cwd=HERE, env=environment(), stdout=output, stderr=subprocess.STDOUT)
    if output:
        output.close()


def last_line(log: Path) -> str:
    lines = [line for line in log.read_text(errors="replace").splitlines() if line.strip()]
    return lines[-1].strip("= ") if lines else "no output"


def failures(log: Path) -> list[str]:
    return [line for line in log.read_text(errors="replace").splitlines() if line.startswith(("FAILED ", "ERROR "))]


def minutes(seconds: float) -> str:
    return f"{int(seconds // 60)}m{int(seconds % 60):02d}s"


def chosen_sessions(arguments: list[str]) -> tuple[list[str], list[str]]:
    """The sessions to run (all, or the one `--session` names) and the other arguments."""
    sessions, others = list(SESSIONS), []
    values = iter(arguments)
    for argument in values:
        if argument == "--session":
            sessions = [next(values, "")]
        elif argument.startswith("--session="):
            sessions = [argument.split("=", 1)[1]]
        else:
            others.append(argument)
    return sessions, others


def wait_for_other_runs(build_dir: Path):
    """Takes the build folder for this run: another run's workers would write the same logs and
    update builds. Gives the open lock, held until this process ends."""
    lock = open(build_dir / ".e2e-run.lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print(f"tests/e2e/run.sh: another run of the suite uses {build_dir}; waiting for it to end", flush=True)
        fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


def run(build_dir: Path, arguments: list[str]) -> int:
    sessions, arguments = chosen_sessions(arguments)
    lock = wait_for_other_runs(build_dir)  # noqa: F841 (held while this run lasts)
    workers = int(os.environ.get("E2E_WORKERS") or default_workers())
    folder = Path(tempfile.mkdtemp(prefix="quorbit-e2e-run-"))
    logs = build_dir / "e2e-logs"
    try:
        units = collect(build_dir, sessions, arguments, folder)
        make_shared_setups(build_dir, units)
        times = known_times(build_dir)
        serial = workers == 1
        for session in sessions:
            if not serial:  # the longest first; one worker keeps pytest's order
                units[session].sort(key=lambda unit: -estimate(session, unit, times))
            (folder / f"queue-{session}.json").write_text(json.dumps(units[session]))
        load = {session: sum(estimate(session, unit, times) for unit in units[session]) for session in sessions}
        counts = {session: 1 for session in sessions} if serial else share_workers(workers, load, units)
        shutil.rmtree(logs, ignore_errors=True)
        logs.mkdir(parents=True)

        pool = [Worker(session, number, counts[session], None if serial else
                       logs / f"{session}-{number}.log", folder / f"times-{session}-{number}.json")
                for session in sessions if units[session] for number in range(1, counts[session] + 1)]
        # The terminal's Ctrl-C reaches the workers too, and they end their runs. A handler that
        # does nothing, not SIG_IGN: an ignored signal is inherited across exec, and the programs
        # under test would start with Ctrl-C ignored.
        signal.signal(signal.SIGINT, lambda *_: None)
        signal.signal(signal.SIGTERM, lambda *_: [worker.process.terminate() for worker in pool
                                                 if hasattr(worker, "process")])
        began = time.monotonic()
        status = run_workers(pool, build_dir, arguments, folder, serial)
        print(f"== end-to-end tests: {minutes(time.monotonic() - began)} in all, {workers} worker"
              f"{'' if workers == 1 else 's'} at most")
        save_times(build_dir, folder)
        return final_status(status, sessions, units, arguments)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_workers(pool: list[Worker], build_dir: Path, arguments: list[str], folder: Path, serial: bool) -> dict:
    statuses: dict[str, int] = {}
    session_start: dict[str, float] = {}
    if serial:
        for worker in pool:
            print(f"== end-to-end tests, {worker.session} session", flush=True)
            start(worker, build_dir, arguments, folder / f"queue-{worker.session}.json")
            statuses[worker.session] = worker.process.wait()
            print(f"== {worker.session} session: {minutes(time.monotonic() - worker.started)}", flush=True)
        return statuses
    for worker in pool:
        start(worker, build_dir, arguments, folder / f"queue-{worker.session}.json")
        session_start.setdefault(worker.session, worker.started)
    counts = ", ".join(f"{session} {sum(w.session == session for w in pool)}"
                       for session in dict.fromkeys(w.session for w in pool))
    print(f"== end-to-end tests: workers per session: {counts}; logs in {build_dir / 'e2e-logs'}", flush=True)
    running = list(pool)
    failed: list[Worker] = []
    while running:
        time.sleep(0.5)
        for worker in [w for w in running if w.process.poll() is not None]:
            running.remove(worker)
            code = worker.process.returncode
            print(f"== {worker.name}: {last_line(worker.log)} ({minutes(time.monotonic() - worker.started)})",
                  flush=True)
            if code != 0:
                failed.append(worker)
                statuses.setdefault(worker.session, code)
            if not any(w.session == worker.session for w in running):
                took = time.monotonic() - session_start[worker.session]
                print(f"== {worker.session} session done: {minutes(took)}", flush=True)
    for worker in failed:
        print(f"\n== {worker.name} failed; its output ({worker.log}):", flush=True)
        sys.stdout.write(worker.log.read_text(errors="replace"))
    for worker in failed:
        for line in failures(worker.log) or [f"exit status {worker.process.returncode}"]:
            print(f"{worker.name}: {line}")
    print(totals_line(pool), flush=True)
    return statuses


def totals_line(pool: list[Worker]) -> str:
    """The workers' pytest summaries added up, as one line (an error at set-up or teardown counts
    as a failure)."""
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    for worker in pool:
        for count, kind in re.findall(r"(\d+) (passed|failed|skipped|errors?)\b", last_line(worker.log)):
            totals["failed" if kind.startswith("error") else kind] += int(count)
    return f"end-to-end: {totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped"


def save_times(build_dir: Path, folder: Path) -> None:
    record = build_dir / "e2e-times.json"
    times = json.loads(record.read_text()) if record.exists() else {}
    for measured in sorted(folder.glob("times-*.json")):
        session = measured.name.split("-")[1]
        times |= {f"{session} {test}": round(seconds, 1) for test, seconds in json.loads(measured.read_text()).items()}
    record.write_text(json.dumps(times, indent=0, sort_keys=True))


def final_status(statuses: dict, sessions: list, units: dict, arguments: list[str]) -> int:
    for session in sessions:
        if units[session]:
            if statuses.get(session, 0):
                return statuses[session]
        elif session == "gnome" and len(sessions) > 1 and arguments:
            # The GNOME session runs only the tests that depend on GNOME; a selection may hold none.
            print("tests/e2e/run.sh: none of the selected tests depend on GNOME")
        else:
            print("tests/e2e/run.sh: pytest collected no tests; that is a failure here", file=sys.stderr)
            return 5
    return 0


if __name__ == "__main__":
    sys.exit(run(Path(sys.argv[1]), sys.argv[2:]))
