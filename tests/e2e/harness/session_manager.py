"""A stand-in for the desktop's session manager on the test's private session bus: it owns
org.gnome.SessionManager, as GTK looks for it, registers the program as a client, records its
calls (RegisterClient, Inhibit, Uninhibit, EndSessionResponse) and, on the test's word, tells the
client that the session is about to end (`query_end`) or ends now (`end_session`). A slow or hung
manager answers some methods late, or never (`delays`).

It runs in a child process with its own GLib main loop: commands go to it one a line on its
standard input, and it reports, one JSON object a line on its standard output, that it is ready
and every call it gets.
"""

import json
import math
import subprocess
import sys
import threading
from pathlib import Path
from typing import Any

from harness import processes
from harness.record import Record

NAME = "org.gnome.SessionManager"
PATH = "/org/gnome/SessionManager"
CLIENT_PATH = "/org/gnome/SessionManager/Client1"

INTROSPECTION = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg name="app_id" type="s" direction="in"/><arg name="startup_id" type="s" direction="in"/>
      <arg name="client_id" type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg name="client_id" type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg name="app_id" type="s" direction="in"/><arg name="toplevel_xid" type="u" direction="in"/>
      <arg name="reason" type="s" direction="in"/><arg name="flags" type="u" direction="in"/>
      <arg name="cookie" type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg name="cookie" type="u" direction="in"/></method>
    <method name="IsInhibited">
      <arg name="flags" type="u" direction="in"/><arg name="inhibited" type="b" direction="out"/>
    </method>
  </interface>
</node>
"""

CLIENT_INTROSPECTION = """
<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg name="is_ok" type="b" direction="in"/><arg name="reason" type="s" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg name="flags" type="u"/></signal>
    <signal name="EndSession"><arg name="flags" type="u"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>
"""


class SessionManager:
    def __init__(self, process: subprocess.Popen):
        self._process = process
        self.calls: Record[dict[str, Any]] = Record("the session manager's calls")
        self._ready = threading.Event()
        threading.Thread(target=self._read_events, daemon=True).start()

    @classmethod
    def start(cls, bus_address: str, timeout: float = 10,
              delays: dict[str, float] | None = None) -> "SessionManager":
        """`delays`: seconds before the answer to each method named, `math.inf` for none ever."""
        process = processes.start([sys.executable, "-m", __name__, bus_address, json.dumps({
            method: None if math.isinf(delay) else delay for method, delay in (delays or {}).items()})],
                                  cwd=Path(__file__).parent.parent, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        manager = cls(process)
        if not manager._ready.wait(timeout):
            manager.stop()
            raise RuntimeError(f"the session manager did not own {NAME} within {timeout} s")
        return manager

    def wait_for_call(self, method: str, first_argument: Any = None, timeout: float = 10,
                      since: int = 0) -> dict[str, Any]:
        """{"method", "arguments": [...]} of the first such call (with that first argument, when
        given: the application id of RegisterClient and Inhibit), from the `since`th on. Other
        programs of the session (the accessibility bus) register too."""
        return self.calls.wait_for(lambda call: call["method"] == method and (
            first_argument is None or call["arguments"][0] == first_argument), timeout, since)

    def query_end(self) -> None:
        """A logout is asked for: the client hears QueryEndSession."""
        self._tell("query-end")

    def end_session(self) -> None:
        """The session ends now: the client hears EndSession."""
        self._tell("end-session")

    def stop(self) -> None:
        processes.stop(self._process)

    def _tell(self, command: str) -> None:
        self._process.stdin.write(command + "\n")
        self._process.stdin.flush()

    def _read_events(self) -> None:
        for line in self._process.stdout:
            event = json.loads(line)
            if event["event"] == "ready":
                self._ready.set()
            else:
                self.calls.append({"method": event["method"], "arguments": event["arguments"]})


def _serve(bus_address: str, delays: dict[str, float | None]) -> None:
    from gi.repository import Gio, GLib

    loop = GLib.MainLoop()
    unanswered = []  # kept, so that the caller hears neither an answer nor an error
    bus = Gio.DBusConnection.new_for_address_sync(
        bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    cookies = [0]

    def tell(event: str, **details) -> None:
        print(json.dumps({"event": event, **details}), flush=True)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        tell("call", method=method, arguments=list(parameters.unpack()))
        if method not in delays:
            answer(method, invocation)
        elif delays[method] is None:
            unanswered.append(invocation)
        else:
            GLib.timeout_add(int(delays[method] * 1000), lambda: answer(method, invocation))

    def answer(method, invocation) -> bool:
        if method == "RegisterClient":
            invocation.return_value(GLib.Variant("(o)", (CLIENT_PATH,)))
        elif method == "Inhibit":
            cookies[0] += 1
            invocation.return_value(GLib.Variant("(u)", (cookies[0],)))
        elif method == "IsInhibited":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        else:
            invocation.return_value(None)
        return False

    def emit(signal: str) -> None:
        bus.emit_signal(None, CLIENT_PATH, "org.gnome.SessionManager.ClientPrivate", signal,
                        GLib.Variant("(u)", (0,)))

    def on_command(source, condition) -> bool:
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        emit({"query-end": "QueryEndSession", "end-session": "EndSession"}[line.strip()])
        return True

    manager = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    client = Gio.DBusNodeInfo.new_for_xml(CLIENT_INTROSPECTION).interfaces[0]
    bus.register_object(PATH, manager, on_call, None, None)
    bus.register_object(CLIENT_PATH, client, on_call, None, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: tell("ready"), lambda *_: loop.quit())
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_command)
    loop.run()


if __name__ == "__main__":
    _serve(sys.argv[1], json.loads(sys.argv[2]))
