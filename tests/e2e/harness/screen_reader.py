"""What a screen reader meets: the program's accessible objects on the accessibility bus, read with
pyatspi as Orca reads them, and the events it hears (focus moving, names and descriptions
changing, text changing).

The reader runs in a child process with its own main loop: AT-SPI keeps one bus connection per
process, found once, and each test has a bus of its own. Like a screen reader, it finds the
accessibility bus through the session bus (org.a11y.Bus). It talks to the test over its standard
streams, one JSON object a line: events out ("ready", "event", "answer"), requests in. A tree is
read whole, each object with its role, name, description, states, attributes, value, text and
actions, and handed to the test as `Node`s.
"""

import json
import subprocess
import sys
import threading
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable, Iterator

from harness import processes
from harness.polling import wait_until
from harness.record import Record

# The events a screen reader follows to say what changed.
EVENTS = (
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:text-changed",
    "window:activate",
)
# A page holds few objects here; a runaway tree stops the reading rather than the test.
MOST_NODES = 5000


@dataclass
class Node:
    role: str
    name: str
    description: str = ""
    states: frozenset[str] = frozenset()
    attributes: dict[str, str] = field(default_factory=dict)
    value: dict[str, float] | None = None  # current, minimum, maximum
    text: str | None = None
    actions: list[dict[str, str]] = field(default_factory=list)  # name, key binding
    extents: tuple[int, int, int, int] | None = None  # x, y, width, height on the screen
    children: list["Node"] = field(default_factory=list)
    pid: int = 0

    @classmethod
    def from_json(cls, data: dict[str, Any]) -> "Node":
        return cls(role=data["role"], name=data["name"], description=data["description"],
                   states=frozenset(data["states"]), attributes=data["attributes"], value=data["value"],
                   text=data["text"], actions=data["actions"], pid=data["pid"],
                   extents=tuple(data["extents"]) if data.get("extents") else None,
                   children=[cls.from_json(child) for child in data["children"]])

    def walk(self) -> Iterator["Node"]:
        """This node and every node below it, depth first, in the order a reader meets them."""
        yield self
        for child in self.children:
            yield from child.walk()

    def find_all(self, role: str | None = None, name: str | None = None,
                 where: Callable[["Node"], bool] = lambda _: True) -> list["Node"]:
        return [node for node in self.walk()
                if (role is None or node.role == role) and (name is None or node.name == name) and where(node)]

    def find(self, role: str | None = None, name: str | None = None,
             where: Callable[["Node"], bool] = lambda _: True) -> "Node | None":
        return next(iter(self.find_all(role, name, where)), None)

    def focused(self) -> "Node | None":
        """The object that has the keyboard: the deepest focused one (a page's field, not the
        page's view that holds it)."""
        focused = self.find_all(where=lambda node: "focused" in node.states)
        return focused[-1] if focused else None

    def __repr__(self) -> str:
        return f"<{self.role} {self.name!r}>"

    def outline(self, depth: int = 0) -> str:
        """The tree as indented lines, for a failure message."""
        line = f"{'  ' * depth}{self.role} {self.name!r}"
        if self.description:
            line += f" ({self.description!r})"
        return "\n".join([line, *(child.outline(depth + 1) for child in self.children)])


class ScreenReader:
    def __init__(self, process: subprocess.Popen):
        self._process = process
        self.events: Record[dict[str, Any]] = Record("the accessibility events")
        self._answers: Record[dict[str, Any]] = Record("the screen reader's answers")
        self._requests = 0
        self._lock = threading.Lock()
        self._ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    @classmethod
    def start(cls, session_bus_address: str, timeout: float = 15) -> "ScreenReader":
        """Starts the reader on the session's accessibility bus and waits until it listens."""
        environment = {"DBUS_SESSION_BUS_ADDRESS": session_bus_address, "PATH": "/usr/bin:/bin",
                       "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1"}
        process = processes.start([sys.executable, "-m", __name__], env=environment,
                                  cwd=Path(__file__).parent.parent, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        reader = cls(process)
        if not reader._ready.wait(timeout):
            reader.stop()
            raise RuntimeError(f"the screen reader did not start listening within {timeout} s")
        return reader

    def applications(self) -> list[Node]:
        """The applications on the bus, without their trees: name and process id."""
        return [Node.from_json(app) for app in self._ask("applications")["applications"]]

    def application(self, pid: int, timeout: float = 20) -> Node:
        """The whole tree of the application that process `pid` runs, once it is on the bus."""
        wait_until(lambda: any(app.pid == pid for app in self.applications()), timeout,
                   f"an application of process {pid} on the accessibility bus")
        return Node.from_json(self._ask("tree", pid=pid)["tree"])

    def wait_for(self, pid: int, condition: Callable[[Node], Any], timeout: float = 10,
                 what: str = "the accessibility tree to show it") -> Node:
        """The application's tree once `condition(tree)` holds, read again and again;
        TimeoutError, with the last tree, otherwise."""
        last: list[Node] = []

        def check():
            last[:] = [self.application(pid, timeout)]
            return condition(last[0])

        try:
            wait_until(check, timeout, what)
            return last[0]
        except TimeoutError as error:
            raise TimeoutError(f"{error}; the last tree:\n{last[0].outline() if last else '(none)'}") from None

    def wait_for_event(self, match: Callable[[dict[str, Any]], bool], timeout: float = 10,
                       since: int = 0) -> dict[str, Any]:
        """An event: `type`, `detail1`, `data` (text, or the new name or description), `source`
        (role, name, description, pid)."""
        return self.events.wait_for(match, timeout, since)

    def stop(self) -> None:
        processes.stop(self._process)

    def _ask(self, kind: str, timeout: float = 30, **details) -> dict[str, Any]:
        with self._lock:
            self._requests += 1
            number = self._requests
            self._process.stdin.write(json.dumps({"request": number, "kind": kind, **details}) + "\n")
            self._process.stdin.flush()
        answer = self._answers.wait_for(lambda answer: answer["request"] == number, timeout)
        if "error" in answer:
            raise RuntimeError(f"the screen reader could not {kind}: {answer['error']}")
        return answer

    def _read(self) -> None:
        for line in self._process.stdout:
            message = json.loads(line)
            if message["kind"] == "ready":
                self._ready.set()
            elif message["kind"] == "event":
                self.events.append(message["event"])
            elif message["kind"] == "answer":
                self._answers.append(message)


def _listen() -> None:
    """The child process: listens and answers until its standard input closes."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import GLib

    import pyatspi

    def tell(kind: str, **details) -> None:
        print(json.dumps({"kind": kind, **details}), flush=True)

    def summary(accessible) -> dict[str, Any]:
        try:
            return {"role": accessible.getRoleName(), "name": accessible.name or "",
                    "description": accessible.description or "", "pid": accessible.get_process_id()}
        except Exception:  # gone meanwhile
            return {"role": "", "name": "", "description": "", "pid": 0}

    def on_event(event) -> None:
        data = event.any_data
        tell("event", event={"type": event.type, "detail1": event.detail1,
                             "data": data if isinstance(data, (str, int, float)) else None,
                             "source": summary(event.source)})

    def optional(read: Callable[[], Any], default: Any = None) -> Any:
        try:
            return read()
        except (NotImplementedError, GLib.Error, AttributeError):
            return default

    def describe(accessible, budget: list[int]) -> dict[str, Any]:
        budget[0] -= 1
        if budget[0] < 0:
            raise RuntimeError(f"the tree holds more than {MOST_NODES} objects")
        node = summary(accessible)
        node["states"] = [pyatspi.stateToString(state) for state in accessible.getState().getStates()]
        node["attributes"] = optional(lambda: dict(accessible.get_attributes() or {}), {})
        node["value"] = optional(lambda: (lambda value: {
            "current": value.currentValue, "minimum": value.minimumValue,
            "maximum": value.maximumValue})(accessible.queryValue()))
        node["text"] = optional(lambda: (lambda text: text.getText(0, min(text.characterCount, 4000)))(
            accessible.queryText()))
        node["actions"] = optional(lambda: (lambda action: [
            {"name": action.getName(i), "key": action.getKeyBinding(i)} for i in range(action.nActions)])(
            accessible.queryAction()), [])
        node["extents"] = optional(lambda: (lambda box: [box.x, box.y, box.width, box.height])(
            accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)))
        children = []
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            if child is not None:
                children.append(describe(child, budget))
        node["children"] = children
        return node

    def application(pid: int):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and optional(app.get_process_id, 0) == pid:
                return app
        raise RuntimeError(f"no application of process {pid} on the accessibility bus")

    def answer(request: dict[str, Any]) -> dict[str, Any]:
        if request["kind"] == "applications":
            desktop = pyatspi.Registry.getDesktop(0)
            apps = [desktop.getChildAtIndex(index) for index in range(desktop.childCount)]
            return {"applications": [summary(app) | {"states": [], "attributes": {}, "value": None,
                                                     "text": None, "actions": [], "children": []}
                                     for app in apps if app is not None]}
        if request["kind"] == "tree":
            app = application(request["pid"])
            app.clear_cache()
            return {"tree": describe(app, [MOST_NODES])}
        raise RuntimeError(f"unknown request {request['kind']}")

    def on_request(source, condition) -> bool:
        line = sys.stdin.readline()
        if not line:
            pyatspi.Registry.stop()
            return False
        request = json.loads(line)
        try:
            tell("answer", request=request["request"], **answer(request))
        except Exception as error:  # the test hears of it and fails with it
            tell("answer", request=request["request"], error=f"{type(error).__name__}: {error}")
        return True

    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_request)
    tell("ready")
    pyatspi.Registry.start(gil=False)


if __name__ == "__main__":
    _listen()
