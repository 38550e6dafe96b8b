"""A pytest plugin for the suite's workers (`-p harness.queue`), which harness/parallel.py starts.

    --e2e-list=FILE     with --collect-only: writes the collected tests to FILE (JSON), in units
                        that one worker runs whole, for the coordinator to queue
    --e2e-queue=FILE    runs only the units that this worker takes from the shared queue FILE,
                        one after another, until the queue is empty
    --e2e-times=FILE    writes how long each test this worker ran took (JSON)

A unit is one test, or a whole file when the file has a fixture of module or class scope: such a
set-up is made once, by the one worker that runs the file. Every worker collects the same tests;
the queue only chooses which of them it runs and in what order, so a test never depends on which
worker runs it or on what ran before it.
"""

import fcntl
import json
import os
from pathlib import Path

import pytest

SHARED_SCOPES = ("module", "class", "package")


def pytest_addoption(parser):
    group = parser.getgroup("e2e queue")
    group.addoption("--e2e-list", type=Path, help="write the collected units of work to this file")
    group.addoption("--e2e-queue", type=Path, help="take units of work from this shared queue")
    group.addoption("--e2e-times", type=Path, help="write the durations of the tests run here to this file")


def unit_of(item) -> str:
    """The nodeid of what must run in one worker with the item: its file, if something of the file's
    is set up once for several of its tests; else the test itself."""
    info = getattr(item, "_fixtureinfo", None)
    definitions = info.name2fixturedefs.values() if info else ()
    if any(definition[-1].scope in SHARED_SCOPES for definition in definitions if definition):
        return item.nodeid.split("::", 1)[0]
    return item.nodeid


def pytest_collection_finish(session):
    listing = session.config.getoption("e2e_list")
    if listing is None:
        return
    units: dict[str, dict] = {}
    for item in session.items:
        unit = units.setdefault(unit_of(item), {"unit": unit_of(item), "tests": [], "fixtures": set()})
        unit["tests"].append(item.nodeid)
        unit["fixtures"].update(item.fixturenames)
    listing.write_text(json.dumps([unit | {"fixtures": sorted(unit["fixtures"])} for unit in units.values()]))


class SharedQueue:
    """A JSON list of units in a file; a worker takes the first under an exclusive lock."""

    def __init__(self, path: Path):
        self.path = path

    def take(self) -> list[str] | None:
        with open(self.path, "r+") as queue:
            fcntl.flock(queue, fcntl.LOCK_EX)
            units = json.load(queue)
            if not units:
                return None
            queue.seek(0)
            queue.truncate()
            json.dump(units[1:], queue)
            queue.flush()
            os.fsync(queue.fileno())
            return units[0]["tests"]


class NextFromQueue:
    """Stands for the next test while the current one runs. Pytest asks what the next test descends
    from only at the current one's teardown, to keep the fixtures both share; the queue is asked
    then, so no worker holds a test that another, idle one could run."""

    def __init__(self, take):
        self._take, self._items = take, None

    def items(self) -> list:
        if self._items is None:
            self._items = self._take()
        return self._items

    def listchain(self) -> list:
        items = self.items()
        return items[0].listchain() if items else []


@pytest.hookimpl(tryfirst=True)
def pytest_runtestloop(session):
    path = session.config.getoption("e2e_queue")
    if path is None or session.config.option.collectonly:
        return None
    if session.testsfailed and not session.config.option.continue_on_collection_errors:
        raise session.Interrupted(f"{session.testsfailed} error(s) during collection")
    queue = SharedQueue(path)
    collected = {item.nodeid: item for item in session.items}

    def take() -> list:
        tests = queue.take()
        return [collected[test] for test in tests] if tests else []

    pending = take()
    while pending:
        item = pending.pop(0)
        following = NextFromQueue(take) if not pending else None
        item.config.hook.pytest_runtest_protocol(item=item, nextitem=pending[0] if pending else following)
        if following is not None:
            pending = following.items()
        if session.shouldfail:
            raise session.Failed(session.shouldfail)
        if session.shouldstop:
            raise session.Interrupted(session.shouldstop)
    return True


_durations: dict[str, float] = {}


def pytest_runtest_logreport(report):
    _durations[report.nodeid] = _durations.get(report.nodeid, 0.0) + report.duration


def pytest_sessionfinish(session):
    path = session.config.getoption("e2e_times")
    if path is not None:
        path.write_text(json.dumps(_durations))
