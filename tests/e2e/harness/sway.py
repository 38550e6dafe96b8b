"""A Wayland session for the suite: headless sway with one output of a fixed size, a keyboard
(wtype), a mouse (a small zwlr_virtual_pointer_v1 client built here), activation tokens (another
small client) and screenshots (grim).

sway refuses to run as root, so it runs as `nobody` with a runtime folder of its own; the program
and the tools run as root and reach its sockets through their paths. Each test user gets its own
runtime folder with the display's socket linked into it under WAYLAND_DISPLAY, as a desktop
session has it, and no DISPLAY: nothing can fall back to X11 unseen. Windows float at the size the
program asks for, without frames, so sizes read as they do under X11; the compositor focuses a
window that asks for it through the activation protocol, as GNOME and Plasma do for a valid
token."""

import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

from harness import processes
from harness.polling import wait_for_count, wait_until

OUTPUT_SIZE = (1920, 1200)
SOCKET_NAME = "wayland-0"  # as each test user's runtime folder names the display
USER = "nobody"

CONFIG = f"""xwayland disable
output HEADLESS-1 mode {OUTPUT_SIZE[0]}x{OUTPUT_SIZE[1]} position 0 0
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
focus_on_window_activation focus
"""

# The suite's own Wayland clients, and the protocol each speaks besides the core one (Debian ships
# no file of the wlroots protocol; the folder carries it).
CLIENTS_SOURCE = Path(__file__).parent / "wayland_clients"
CLIENTS = {
    "virtual-pointer": ("virtual_pointer.c", CLIENTS_SOURCE / "wlr-virtual-pointer-unstable-v1.xml"),
    "activation-token": ("activation_token.c",
                         Path("/usr/share/wayland-protocols/staging/xdg-activation/xdg-activation-v1.xml")),
}
# How long the compositor honours an activation token (wlroots' own limit).
TOKEN_LIFETIME = 30

# swaymsg's own protocol (i3's): magic, payload length, message type, payload.
IPC_MAGIC = b"i3-ipc"
IPC_HEADER = struct.Struct("<6sII")
RUN_COMMAND, GET_TREE = 0, 4

# xdotool's modifier names, as the tests write keys, and wtype's.
MODIFIERS = {"ctrl": "ctrl", "shift": "shift", "alt": "alt", "super": "logo"}
# GTK 3 ignores the highest keycode of a keymap, and wtype's keymap holds only the keys it types,
# the last-named highest: this key, typed after the others, takes that place. No program here
# gives it a meaning.
PADDING_KEY = "F24"
# How long a key stays down, in milliseconds.
KEY_HOLD_MS = "60"
# How long a program may take to answer a size the compositor asked for with one of its own.
RESIZE_ANSWER_WAIT = 1.5
# The keyboard kept for the whole session (a seat without one tells GTK so, and GTK takes a new
# one late): wtype sleeps this long (milliseconds) three times over.
KEYBOARD_LIFETIME_MS = "4000000"


class SwaySession:
    """Looks like harness.display.Display to the suite: `name`, `variables()`, `windows(pid)`,
    `window_titled(title)`, `screenshot(path)`, `stop()`."""

    kind = "wayland"

    def __init__(self, folder: Path, compositor: subprocess.Popen):
        self._folder = folder
        self._compositor = compositor
        self._keyboard: subprocess.Popen | None = None
        self._pointer: subprocess.Popen | None = None
        self._pointer_lock = threading.Lock()
        self._tokens: list[tuple[float, subprocess.Popen]] = []
        self.runtime_dir = folder / "run"
        self.ipc_socket = self.runtime_dir / "ipc.sock"
        self.name = ""  # the display socket's name, known once sway has made it
        # For each window: the numbers of the first and the last tree read that showed it.
        self._reads = 0
        self._first_read: dict[int, int] = {}
        self._last_read: dict[int, int] = {}

    @classmethod
    def start(cls, timeout: float = 15) -> "SwaySession":
        folder = Path(tempfile.mkdtemp(prefix="qd-sway-"))
        account = pwd.getpwnam(USER)
        runtime_dir = folder / "run"
        runtime_dir.mkdir(mode=0o700)
        os.chown(runtime_dir, account.pw_uid, account.pw_gid)
        config = folder / "config"
        config.write_text(CONFIG)
        folder.chmod(0o755)
        config.chmod(0o644)
        compositor = processes.start(
            ["sway", "--config", str(config)],
            env={"PATH": os.environ["PATH"], "HOME": str(folder), "XDG_RUNTIME_DIR": str(runtime_dir),
                 "SWAYSOCK": str(runtime_dir / "ipc.sock"), "WLR_BACKENDS": "headless",
                 "WLR_HEADLESS_OUTPUTS": "1", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"},
            user=account.pw_uid, group=account.pw_gid, extra_groups=[],
            stdout=subprocess.DEVNULL, stderr=(folder / "sway.log").open("w"),
        )
        session = cls(folder, compositor)
        try:
            session._wait_until_ready(timeout)
            session._build_clients()
            # A keyboard before any program starts: GTK takes the seat's keyboard at start.
            session._keyboard = processes.start(
                ["wtype", "-s", KEYBOARD_LIFETIME_MS, "-s", KEYBOARD_LIFETIME_MS, "-s", KEYBOARD_LIFETIME_MS],
                env=session.client_environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # And one mouse for the whole session, for the same reason.
            session._pointer = processes.start(
                [str(folder / "virtual-pointer"), *map(str, OUTPUT_SIZE)], env=session.client_environment(),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if session._pointer.stdout.readline().strip() != "ready":
                raise RuntimeError("the virtual pointer did not start")
        except BaseException:
            session.stop()
            raise
        return session

    def variables(self, runtime_dir: Path) -> dict[str, str]:
        """What a program of the test user needs to reach this display: its socket, linked into
        the user's runtime folder, and GTK told to use it."""
        (runtime_dir / SOCKET_NAME).symlink_to(self.runtime_dir / self.name)
        return {"WAYLAND_DISPLAY": SOCKET_NAME, "GDK_BACKEND": "wayland"}

    def client_environment(self) -> dict[str, str]:
        """For the suite's own Wayland clients (wtype, grim, the pointer)."""
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        return environment | {"XDG_RUNTIME_DIR": str(self.runtime_dir), "WAYLAND_DISPLAY": self.name}

    def run(self, command: list[str]) -> str:
        """Runs a Wayland client on this display and gives its standard output."""
        return subprocess.run(command, env=self.client_environment(), check=True,
                              capture_output=True, text=True).stdout

    def tree(self) -> dict:
        tree = json.loads(self._ipc(GET_TREE, ""))
        self._reads += 1
        for view in _views(tree):
            self._first_read.setdefault(view["id"], self._reads)
            self._last_read[view["id"]] = self._reads
        return tree

    def appeared_after_gone(self, successor: int, predecessor: int) -> bool:
        """Whether window `successor` was first seen after window `predecessor` was last seen."""
        return self._first_read.get(successor, 0) > self._last_read.get(predecessor, self._reads)

    def command(self, text: str) -> None:
        """A sway command (swaymsg's); fails unless sway carried every part of it out."""
        results = json.loads(self._ipc(RUN_COMMAND, text))
        failed = [result.get("error", "failed") for result in results if not result.get("success")]
        if failed:
            raise RuntimeError(f"sway refused {text!r}: {'; '.join(failed)}")

    def windows(self, pid: int) -> list["SwayWindow"]:
        """The windows of process `pid` that sway shows, on any workspace, oldest first."""
        return [SwayWindow(self, node["id"], pid, node["name"] or "")
                for node in _views(self.tree()) if node.get("pid") == pid]

    def wait_for_windows(self, pid: int, count: int, timeout: float = 20) -> list["SwayWindow"]:
        return wait_for_count(lambda: self.windows(pid), count, timeout, f"windows of process {pid}")

    def window_titled(self, title: str) -> "SwayWindow | None":
        for node in _views(self.tree()):
            if node["name"] == title:
                return SwayWindow(self, node["id"], node.get("pid", 0), title)
        return None

    def screenshot(self, path: Path, region: tuple[int, int, int, int] | None = None) -> Path:
        """The output (or the region x, y, width, height of it) as a PNG."""
        path.parent.mkdir(parents=True, exist_ok=True)
        geometry = ["-g", "{},{} {}x{}".format(*region)] if region else []
        self.run(["grim", *geometry, str(path)])
        return path

    def type_keys(self, arguments: list[str]) -> None:
        """Runs wtype with these arguments, then the padding key."""
        self.run(["wtype", *arguments, *held_key(PADDING_KEY)])

    def point(self, x: int, y: int, button: int | None = None) -> None:
        """Moves the pointer to (x, y) of the output and clicks `button` there, if given; returns
        once sway has handled it."""
        with self._pointer_lock:
            self._pointer.stdin.write(f"{x} {y} {button or ''}\n")
            self._pointer.stdin.flush()
            if self._pointer.stdout.readline().strip() != "done":
                raise RuntimeError("the virtual pointer ended")

    def hold_modifiers(self, modifiers: tuple[str, ...], seconds: float = 5) -> subprocess.Popen:
        """A keyboard that holds the modifiers down for `seconds` (or until it is stopped),
        given back once sway has them."""
        held = [step for key in modifiers for step in ("-M", MODIFIERS[key])]
        released = [step for key in reversed(modifiers) for step in ("-m", MODIFIERS[key])]
        keyboard = processes.start(["wtype", *held, "-s", str(int(seconds * 1000)), *released],
                                   env=self.client_environment(), stdout=subprocess.DEVNULL)
        # wtype sleeps only after sway has answered for the modifiers.
        wait_until(lambda: keyboard.poll() is not None or _sleeping(keyboard.pid), 5, "wtype holding the modifiers")
        return keyboard

    def activation_token(self) -> str:
        """A token the compositor honours, as a notification server or a tray host gets one for
        the click it hands over. Its client stays while the token may be used."""
        now = time.monotonic()
        for started, client in [entry for entry in self._tokens if now - entry[0] > TOKEN_LIFETIME]:
            processes.stop(client)
            self._tokens.remove((started, client))
        client = processes.start([str(self._folder / "activation-token")], env=self.client_environment(),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self._tokens.append((now, client))
        token = client.stdout.readline().strip()
        if not token:
            raise RuntimeError("the compositor gave no activation token")
        return token

    def stop(self) -> None:
        for _, client in self._tokens:
            processes.stop(client)
        for process in (self._pointer, self._keyboard, self._compositor):
            if process is not None:
                processes.stop(process)
        shutil.rmtree(self._folder, ignore_errors=True)

    def _ipc(self, message_type: int, payload: str) -> bytes:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.connect(str(self.ipc_socket))
            body = payload.encode()
            connection.sendall(IPC_HEADER.pack(IPC_MAGIC, len(body), message_type) + body)
            _, length, _ = IPC_HEADER.unpack(_read(connection, IPC_HEADER.size))
            return _read(connection, length)

    def _wait_until_ready(self, timeout: float) -> None:
        def ready() -> bool:
            if self._compositor.poll() is not None:
                log = (self._folder / "sway.log").read_text(errors="replace")[-2000:]
                raise RuntimeError(f"sway ended at start with status {self._compositor.returncode}:\n{log}")
            sockets = [path.name for path in self.runtime_dir.glob("wayland-*") if not path.name.endswith(".lock")]
            if not sockets or not self.ipc_socket.exists():
                return False
            self.name = sockets[0]
            try:
                return any(node["type"] == "output" for node in self.tree()["nodes"])
            except OSError:
                return False

        wait_until(ready, timeout, "sway starting")

    def _build_clients(self) -> None:
        for program, (source, protocol) in CLIENTS.items():
            stem = protocol.stem
            header = self._folder / f"{stem}-client-protocol.h"
            code = self._folder / f"{stem}-protocol.c"
            for kind, output in (("client-header", header), ("private-code", code)):
                subprocess.run(["wayland-scanner", kind, str(protocol), str(output)], check=True)
            subprocess.run(["gcc", "-std=c11", "-D_POSIX_C_SOURCE=200809L", "-O1", "-Wall", "-Wextra", "-Werror",
                            f"-I{self._folder}", "-o", str(self._folder / program), str(CLIENTS_SOURCE / source),
                            str(code), "-lwayland-client"], check=True)


class WindowGone(subprocess.CalledProcessError):
    """A window asked about after it went: what xdotool's failure says under X11."""

    def __init__(self, con_id: int, title: str):
        super().__init__(1, ["sway", f"[con_id={con_id}]"], "", f"window {con_id} ({title!r}) is not on the display")

    def __str__(self) -> str:
        return self.stderr


@dataclass(eq=False)
class SwayWindow:
    """A window as sway shows it. A window the program hides and shows again is a new one to the
    compositor (Wayland has no window that outlives its surface): a handle whose window is gone
    follows the one window of the same program and title that took its place."""

    display: SwaySession
    con_id: int
    pid: int
    last_title: str = field(default="")

    @property
    def id(self) -> str:
        return str(self._node()["id"])

    @property
    def surface(self) -> int:
        """This very window, never the one a handle follows once it is gone: a dialog that
        closes and another of the same title that opens are two surfaces."""
        return self.con_id

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, SwayWindow):
            return NotImplemented
        if self.con_id == other.con_id:
            return True
        mine, theirs = self._find(), other._find()
        return mine is not None and theirs is not None and mine["id"] == theirs["id"]

    def __hash__(self) -> int:
        return hash(self.pid)

    @property
    def title(self) -> str:
        return self._node()["name"] or ""

    @property
    def app_id(self) -> str | None:
        """The identifier the window gives the compositor, which desktops match to a desktop entry."""
        return self._node().get("app_id")

    @property
    def shell(self) -> str:
        """How the window reached the compositor: "xdg_shell" for a Wayland window."""
        return self._node()["shell"]

    @property
    def size(self) -> tuple[int, int]:
        rect = self._node()["window_rect"]
        return rect["width"], rect["height"]

    @property
    def origin(self) -> tuple[int, int]:
        """Where the window's content starts on the output."""
        node = self._node()
        return node["rect"]["x"] + node["window_rect"]["x"], node["rect"]["y"] + node["window_rect"]["y"]

    @property
    def is_viewable(self) -> bool:
        node = self._find()
        return node is not None and bool(node.get("visible"))

    @property
    def has_focus(self) -> bool:
        node = self._find()
        return node is not None and bool(node.get("focused"))

    @property
    def is_minimized(self) -> bool:
        """Whether the window is out of sight on a workspace nobody looks at: sway has no
        minimised state, and `minimize` puts a window there."""
        node = self._find()
        return node is not None and not node.get("visible")

    def resize(self, width: int, height: int) -> None:
        """Asks for a new size as a user's drag does. sway shows the size it asked for until the
        program answers with the size it takes (within its own limits), so this waits a little
        for that answer."""
        self._command(f"resize set width {width} px height {height} px")
        deadline = time.monotonic() + RESIZE_ANSWER_WAIT
        while self.size == (width, height) and time.monotonic() < deadline:
            time.sleep(0.05)

    def activate(self) -> None:
        """Focuses the window, asking again while it has not taken the focus: a dialog that has
        just been listed may not take it yet (GTK's print dialog, still filling itself in)."""
        asked = 0.0

        def focused() -> bool:
            nonlocal asked
            if self.has_focus:
                return True
            if time.monotonic() - asked > 0.5:
                self._command("focus")
                asked = time.monotonic()
            return False

        wait_until(focused, 5, f"window {self.con_id} taking focus")

    def press(self, *keys: str) -> None:
        """Key presses (xdotool names, e.g. "ctrl+w") into this window, focused first."""
        self.activate()
        arguments = []
        for combination in keys:
            *modifiers, key = combination.split("+") if combination != "+" else ["+"]
            arguments += [step for modifier in modifiers for step in ("-M", MODIFIERS[modifier])]
            arguments += held_key(key)
            arguments += [step for modifier in reversed(modifiers) for step in ("-m", MODIFIERS[modifier])]
        self.display.type_keys(arguments)

    def type(self, text: str) -> None:
        """Types text into this window, focused first, as a user does key by key."""
        self.activate()
        self.display.type_keys(["-d", "10", "--", text] if text.startswith("-") else ["-d", "10", text])

    def click(self, x: int | None = None, y: int | None = None, *, button: int = 1,
              modifiers: tuple[str, ...] = ()) -> None:
        """A mouse click at (x, y) in the window (its centre unless given), focused first, while
        the modifier keys ("ctrl", "shift") are held."""
        self.activate()
        left, top = self.origin
        width, height = self.size
        x = width // 2 if x is None else x
        y = height // 2 if y is None else y
        holding = self.display.hold_modifiers(modifiers) if modifiers else None
        try:
            self.display.point(left + x, top + y, button)
        finally:
            if holding is not None:
                processes.stop(holding)

    def minimize(self) -> None:
        """Out of sight, as near to minimising as sway comes: onto a workspace of its own, while
        the one the user looks at stays."""
        self._command("move container to workspace hidden")
        wait_until(lambda: self.is_minimized, 5, f"window {self.con_id} out of sight")

    def close(self) -> None:
        """The compositor's close, which reaches the program as a close request, as when the
        user clicks the close button."""
        self._command("kill")

    def wait_for_size(self, accept, timeout: float = 5) -> tuple[int, int]:
        deadline = time.monotonic() + timeout
        while not accept(size := self.size) and time.monotonic() < deadline:
            time.sleep(0.05)
        return size

    def _command(self, text: str) -> None:
        self.display.command(f"[con_id={self._node()['id']}] {text}")

    def _node(self) -> dict:
        node = self._find()
        if node is None:
            raise WindowGone(self.con_id, self.last_title)
        return node

    def _find(self) -> dict | None:
        views = [node for node in _views(self.display.tree()) if node.get("pid") == self.pid]
        for node in views:
            if node["id"] == self.con_id:
                self.last_title = node["name"] or ""
                return node
        successors = [node for node in views if (node["name"] or "") == self.last_title]
        if len(successors) == 1 and self.display.appeared_after_gone(successors[0]["id"], self.con_id):
            self.con_id = successors[0]["id"]
            return successors[0]
        return None


def held_key(key: str) -> list[str]:
    """wtype's arguments for a key held as long as a person holds it: its release comes after
    the program has drawn what the press opened (wtype's own -k lets go after 2 ms)."""
    return ["-P", key, "-s", KEY_HOLD_MS, "-p", key]


def _views(node: dict) -> list[dict]:
    """Every window in the tree, floating or tiled, oldest first (sway numbers them in turn)."""
    found = []
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        if child.get("type") in ("con", "floating_con") and (child.get("app_id") is not None or "pid" in child) \
                and not child.get("nodes") and not child.get("floating_nodes"):
            found.append(child)
        else:
            found += _views(child)
    return sorted(found, key=lambda view: view["id"])


def _read(connection: socket.socket, length: int) -> bytes:
    data = b""
    while len(data) < length:
        chunk = connection.recv(length - len(data))
        if not chunk:
            raise ConnectionError("sway closed its IPC connection")
        data += chunk
    return data


def _sleeping(pid: int) -> bool:
    try:
        return "nanosleep" in Path(f"/proc/{pid}/wchan").read_text()
    except OSError:
        return False
