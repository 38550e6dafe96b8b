"""A GNOME session for the suite: GNOME Shell 43 headless on Wayland (one virtual monitor,
software rendering, no Xwayland), as most users run the program.

The shell gets what a GNOME login gives it, less systemd, logind and gnome-session: a session bus
of its own, which the program and the tests share with it (the shell is the notification server,
the tray host through the AppIndicator extension and the launcher there), and an empty system
bus, without which it does not start. Both buses start only the services named here. PipeWire
and WirePlumber carry the screen-cast stream that Mutter's remote desktop needs to place the
pointer exactly.

GNOME 43 has no flag for its unsafe mode: a small extension of the suite's turns it on, which
opens the shell's Eval, Introspect and Screenshot calls to the tests, and leaves the overview a
session starts in. Windows, the message tray and the top bar are read through Eval; keys and
clicks go through Mutter's RemoteDesktop, as a remote user's would.

The program is installed into a prefix of the session's (`cmake --install`): the shell ties a
window to its application through a desktop entry on its XDG_DATA_DIRS whose program is on its
PATH, and shows it as "window:N" otherwise."""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib  # noqa: E402

from harness import processes  # noqa: E402
from harness.bus import bus_configuration, service_folder  # noqa: E402
from harness.polling import wait_for_count, wait_until  # noqa: E402

MONITOR = (1920, 1080)
SHELL_SOCKET = "wayland-gs"
SOCKET_NAME = "wayland-0"  # as each test user's runtime folder names the display
UNSAFE_MODE_EXTENSION = "quorbit-e2e-unsafe-mode@quorbit.io"
APPINDICATOR_EXTENSION = "ubuntu-appindicators@ubuntu.com"
# What the shell's bus may start: dconf, where the shell keeps its settings, the accessibility bus,
# which the shell and the program publish on, and the shell's helper that serves
# org.freedesktop.Notifications for it.
SHELL_SERVICES = ("ca.desrt.dconf", "org.a11y.Bus", "org.gnome.Shell.Notifications")

# The double-click time is 1 s, not GNOME's 400 ms: the shell paints in software on a loaded
# machine, and a frame between the two clicks of a test's double-click must not split it.
SETTINGS = f"""[org/gnome/shell]
enabled-extensions=['{UNSAFE_MODE_EXTENSION}', '{APPINDICATOR_EXTENSION}']
welcome-dialog-last-shown-version='999'
[org/gnome/desktop/interface]
enable-animations=false
enable-hot-corners=false
[org/gnome/desktop/peripherals/mouse]
double-click=1000
[org/gnome/desktop/screensaver]
lock-enabled=false
[org/gnome/desktop/session]
idle-delay=uint32 0
"""

EXTENSION_METADATA = {
    "uuid": UNSAFE_MODE_EXTENSION,
    "name": "Quorbit end-to-end tests: unsafe mode",
    "description": "Opens the shell's Eval, Introspect and Screenshot calls to the test suite and "
                   "leaves the overview the session starts in.",
    "shell-version": ["43"],
}
EXTENSION = """const Main = imports.ui.main;

class Extension {
    enable() {
        global.context.unsafe_mode = true;
        if (Main.layoutManager._startingUp)
            this._startup = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
    }

    disable() {
        if (this._startup)
            Main.layoutManager.disconnect(this._startup);
        this._startup = 0;
        global.context.unsafe_mode = false;
    }
}

function init() {
    return new Extension();
}
"""

# The tests' key names (xdotool's) that are not X keysym names.
MODIFIER_KEYSYMS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}  # evdev's left, middle, right
# WebKit takes a press as a click only once its web process has seen the pointer arrive there.
POINTER_SETTLE = 0.3
KEY_HOLD = 0.06
TYPING_HOLD = 0.02

# Mutter's normal windows, dialogs and modal dialogs (its MetaWindowType), not menus or tooltips.
WINDOW_TYPES = (0, 3, 4)
# A window as Mutter has it, for Eval: `w` is a MetaWindow.
WINDOW_FIELDS = """(w => { const r = w.get_frame_rect();
    const app = Shell.WindowTracker.get_default().get_window_app(w);
    return {id: w.get_id(), title: w.get_title() || '', app_id: w.get_wm_class(), pid: w.get_pid(),
            app: app ? app.get_id() : null, focus: w.has_focus(), attention: w.demands_attention,
            hidden: w.is_hidden(), minimized: w.minimized, type: w.get_window_type(),
            x: r.x, y: r.y, width: r.width, height: r.height}; })"""


class GnomeSession:
    """Looks like harness.display.Display to the suite: `name`, `variables()`, `windows(pid)`,
    `window_titled(title)`, `screenshot(path)`, `stop()`; and has the shell's own: `eval(js)`,
    `notifications()`, `click_at(x, y)`, `press(keys)`, `launch_token()`."""

    kind = "gnome"

    def __init__(self, folder: Path):
        self._folder = folder
        self.runtime_dir = folder / "run"
        self.name = str(self.runtime_dir / SHELL_SOCKET)
        self.prefix = folder / "prefix"
        self.bus_address = f"unix:path={folder / 'bus'}"
        self._processes: list[subprocess.Popen] = []
        self._connection: Gio.DBusConnection | None = None
        self._remote: str | None = None
        self._stream: str | None = None

    @classmethod
    def start(cls, build_dir: Path, timeout: float = 90) -> "GnomeSession":
        """Installs the program of `build_dir` into the session's prefix and starts the shell."""
        session = cls(Path(tempfile.mkdtemp(prefix="qd-gnome-")))
        try:
            session._install(build_dir)
            session._start(timeout)
        except BaseException:
            session.stop()
            raise
        return session

    @property
    def program(self) -> Path:
        return next((self.prefix / "bin").iterdir())

    # --- as harness.display.Display ---

    def variables(self, runtime_dir: Path) -> dict[str, str]:
        """What a program of the test user needs in this session: the shell's socket, linked into
        the user's runtime folder, and the desktop's names."""
        (runtime_dir / SOCKET_NAME).symlink_to(self.name)
        return {"WAYLAND_DISPLAY": SOCKET_NAME, "GDK_BACKEND": "wayland", "XDG_SESSION_TYPE": "wayland",
                "XDG_CURRENT_DESKTOP": "GNOME"}

    def client_environment(self) -> dict[str, str]:
        """For the suite's own Wayland clients (another application's window)."""
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        return environment | {"XDG_RUNTIME_DIR": str(self._folder / "client-run"), "WAYLAND_DISPLAY": self.name,
                              "DBUS_SESSION_BUS_ADDRESS": self.bus_address}

    def windows(self, pid: int) -> list["GnomeWindow"]:
        """The windows and dialogs of process `pid` that the shell shows, oldest first."""
        return [GnomeWindow(self, window["id"], pid) for window in self.meta_windows()
                if window["pid"] == pid and window["type"] in WINDOW_TYPES]

    def wait_for_windows(self, pid: int, count: int, timeout: float = 20) -> list["GnomeWindow"]:
        return wait_for_count(lambda: self.windows(pid), count, timeout, f"windows of process {pid}")

    def window_titled(self, title: str) -> "GnomeWindow | None":
        for window in self.meta_windows():
            if window["title"] == title and window["width"] > 1:
                return GnomeWindow(self, window["id"], window["pid"])
        return None

    def screenshot(self, path: Path) -> Path:
        path.parent.mkdir(parents=True, exist_ok=True)
        self._call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                   "Screenshot", GLib.Variant("(bbs)", (False, False, str(path))), "(bs)")
        return path

    def stop(self) -> None:
        if self._remote is not None:
            try:
                self._call("org.gnome.Mutter.RemoteDesktop", self._remote,
                           "org.gnome.Mutter.RemoteDesktop.Session", "Stop")
            except GLib.Error:
                pass
        if self._connection is not None:
            self._connection.close_sync(None)
        for process in reversed(self._processes):
            processes.stop(process)
        shutil.rmtree(self._folder, ignore_errors=True)

    # --- the shell ---

    def eval(self, script: str):
        """Runs JavaScript in the shell and gives its value (JSON)."""
        ok, value = self._call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                               GLib.Variant("(s)", (script,)), "(bs)")
        if not ok:
            raise RuntimeError(f"the shell refused the script: {value}")
        return json.loads(value) if value else None

    def meta_windows(self) -> list[dict]:
        return self.eval(f"global.display.list_all_windows().map({WINDOW_FIELDS})")

    def window(self, window_id: int) -> dict | None:
        return self.eval(f"(() => {{ const w = global.display.list_all_windows().find(w => w.get_id() == {window_id});"
                         f" return w ? {WINDOW_FIELDS}(w) : null; }})()")

    def activate_window(self, window_id: int) -> None:
        """As alt-tab or a click in the overview does."""
        self.eval(f"Main.activateWindow(global.display.list_all_windows().find(w => w.get_id() == {window_id}))")

    def notifications(self) -> list[dict]:
        """What the message tray holds: each notification with its source (the application's
        name, or the "is ready" source of a window that asked for attention)."""
        return self.eval("""Main.messageTray.getSources().flatMap(s => s.notifications.map(n => ({
            source: s.title, kind: s.constructor.name, app: s.app ? s.app.get_id() : (s._appId || null),
            icon: s.app ? s.app.get_id() : (s._app ? s._app.get_id() : null),
            title: n.title, body: n.bannerBodyText})))""")

    def clear_notifications(self) -> None:
        self.eval("Main.messageTray.getSources().forEach(source => source.destroy())")

    def click_notification(self, title: str, timeout: float = 15) -> None:
        """A click on the banner that shows the notification titled `title`, as the user makes it."""
        def banner():
            return self.eval(f"""(() => {{ const b = Main.messageTray._banner;
                if (!b || b.notification.title !== {json.dumps(title)} || Main.messageTray._notificationState !== 2)
                    return null;
                const [x, y] = b.get_transformed_position(); const [w, h] = b.get_transformed_size();
                return {{x, y, w, h}}; }})()""")
        place = wait_until(banner, timeout, f"the banner of {title!r} shown")
        self.click_at(int(place["x"] + place["w"] / 2), int(place["y"] + place["h"] / 2))

    def wait_for_banner(self, title: str, timeout: float = 15) -> str:
        """Until the banner shows `title`; the expression that holds while it does."""
        banner = f"""Main.messageTray._banner && Main.messageTray._banner.notification.title === {json.dumps(title)}
            && Main.messageTray._notificationState === 2"""
        wait_until(lambda: self.eval(f"!!({banner})"), timeout, f"the banner of {title!r} shown")
        return banner

    def click_banner_close(self, title: str, timeout: float = 15) -> None:
        """A click on the × of the banner that shows `title`: the pointer goes onto the banner
        first, as the button shows only while the banner is hovered."""
        banner = self.wait_for_banner(title, timeout)
        self.click_at(*self.actor_centre("Main.messageTray._banner"), button=0)
        wait_until(lambda: self.eval(f"({banner}) && Main.messageTray._banner._closeButton.reactive"), timeout,
                   f"the close button of {title!r}'s banner shown")
        self.click_at(*self.actor_centre("Main.messageTray._banner._closeButton"))

    def move_pointer_away(self) -> None:
        """To the empty desktop in a corner: a banner under the pointer stays until it leaves."""
        self.click_at(MONITOR[0] - 20, MONITOR[1] - 20, button=0)

    def click_listed_notification(self, title: str, timeout: float = 15) -> None:
        """A click on the notification titled `title` in the message list, which a click on the
        top bar's clock opens."""
        self.click_at(*self.actor_centre(self._listed(title, timeout)))

    def close_listed_notification(self, title: str, timeout: float = 15) -> None:
        """A click on the × of `title` in the message list (shown while the pointer is on it);
        the list stays open."""
        message = self._listed(title, timeout)
        self.click_at(*self.actor_centre(message), button=0)
        wait_until(lambda: self.eval(f"({message})._closeButton.reactive"), timeout, f"the × of {title!r}")
        self.click_at(*self.actor_centre(f"({message})._closeButton"))

    def close_message_list(self) -> None:
        self.click_at(*self.actor_centre("Main.panel.statusArea.dateMenu"))
        wait_until(lambda: not self.eval("Main.panel.statusArea.dateMenu.menu.isOpen"), what="the message list closed")

    def _listed(self, title: str, timeout: float) -> str:
        """Opens the message list; the expression of `title`'s message there."""
        self.click_at(*self.actor_centre("Main.panel.statusArea.dateMenu"))
        message = f"""Main.panel.statusArea.dateMenu._messageList._notificationSection._messages
            .find(m => m.notification && m.notification.title === {json.dumps(title)} && m.mapped)"""
        wait_until(lambda: self.eval(f"Main.panel.statusArea.dateMenu.menu.isOpen && !!({message})"), timeout,
                   f"{title!r} in the open message list")
        return message

    def launch_token(self, desktop_id: str) -> str:
        """The token a launcher of the shell's (the dash, the overview) hands the program it
        starts: the startup id of the shell's launch context, which Mutter honours."""
        return self.eval(f"""global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1)
            .get_startup_notify_id(Shell.AppSystem.get_default().lookup_app({json.dumps(desktop_id)}).get_app_info(), [])""")

    def tray_icon(self, pid: int) -> str | None:
        """The key of the AppIndicator extension's icon in the top bar for the item of process
        `pid`, once it is the only one there. The extension keys an icon by the item's bus name,
        which holds the process id; the icon of a program that has just ended stays a moment
        longer, and ours moves along the bar when it goes. The icon shows before the extension has
        read the item's menu, and a click on it does nothing until then: it counts once it has."""
        icons = self.eval("""Object.keys(Main.panel.statusArea).filter(key => key.startsWith('appindicator-'))
            .map(key => [key, Main.panel.statusArea[key].menu.numMenuItems])""")
        return icons[0][0] if len(icons) == 1 and f"-{pid}-" in icons[0][0] and icons[0][1] > 0 else None

    def actor_centre(self, expression: str) -> tuple[int, int]:
        place = self.eval(f"""(() => {{ const a = {expression};
            const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size();
            return [Math.round(x + w / 2), Math.round(y + h / 2)]; }})()""")
        return place[0], place[1]

    # --- the session bus, as any program of the session reaches it ---

    def bus_daemon(self, method: str, parameters: GLib.Variant | None = None, reply: str | None = None):
        """A call of the bus itself (org.freedesktop.DBus)."""
        return self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                          parameters, reply)

    def names_of(self, pid: int) -> list[str]:
        """The unique bus names of process `pid`'s connections."""
        names = []
        for name in self.bus_daemon("ListNames", None, "(as)")[0]:
            try:
                if name.startswith(":") and self.bus_daemon(
                        "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0] == pid:
                    names.append(name)
            except GLib.Error:
                pass  # gone meanwhile
        return names

    def emit_signal(self, destination: str | None, path: str, interface: str, name: str,
                    parameters: GLib.Variant) -> None:
        """A signal from the suite's own connection: to one name, or to all with None."""
        self._connection.emit_signal(destination, path, interface, name, parameters)
        self._connection.flush_sync(None)

    # --- input, through Mutter's remote desktop ---

    def press(self, *keys: str) -> None:
        """Key combinations, xdotool's names ("ctrl+w", "Return"), into the focused window."""
        for combination in keys:
            names = combination.split("+") if combination != "+" else ["+"]
            symbols = [_keysym(name) for name in names]
            for symbol in symbols:
                self._key(symbol, True)
            time.sleep(KEY_HOLD)
            for symbol in reversed(symbols):
                self._key(symbol, False)

    def type(self, text: str) -> None:
        """Types text key by key, each held a moment as a person holds it."""
        for character in text:
            symbol = Gdk.unicode_to_keyval(ord(character))
            self._key(symbol, True)
            time.sleep(TYPING_HOLD)
            self._key(symbol, False)

    def click_at(self, x: int, y: int, button: int = 1) -> None:
        """A click there; button 0 only moves the pointer there."""
        self._remote_call("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self._stream, float(x), float(y))))
        time.sleep(POINTER_SETTLE)
        if button == 0:
            return
        self._remote_call("NotifyPointerButton", GLib.Variant("(ib)", (BUTTONS[button], True)))
        time.sleep(0.05)
        self._remote_call("NotifyPointerButton", GLib.Variant("(ib)", (BUTTONS[button], False)))

    def double_click_at(self, x: int, y: int) -> None:
        """Two clicks of the left button, well within the desktop's double-click time."""
        self._remote_call("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self._stream, float(x), float(y))))
        time.sleep(POINTER_SETTLE)
        for pressed in (True, False, True, False):
            self._remote_call("NotifyPointerButton", GLib.Variant("(ib)", (BUTTONS[1], pressed)))
            time.sleep(0.03)

    # --- start ---

    def _install(self, build_dir: Path) -> None:
        run = subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(self.prefix)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError(f"cmake --install failed:\n{run.stdout}{run.stderr}")

    def _start(self, timeout: float) -> None:
        folder = self._folder
        home = folder / "home"
        for directory in (home, self.runtime_dir, folder / "client-run"):
            directory.mkdir(mode=0o700, parents=True)
        self._write_settings(home)

        session_config = folder / "bus.conf"
        session_config.write_text(bus_configuration(service_folder(folder / "services", SHELL_SERVICES)))
        system_config = folder / "system-bus.conf"
        system_config.write_text(bus_configuration(service_folder(folder / "system-services", ()), bus_type="system"))
        base = {"PATH": f"{self.prefix / 'bin'}:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": str(home),
                "USER": "root", "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": str(self.runtime_dir)}
        self._daemon(["dbus-daemon", f"--config-file={session_config}", "--nofork", "--nopidfile",
                      f"--address={self.bus_address}"], base, "bus")
        system_address = f"unix:path={folder / 'system-bus'}"
        self._daemon(["dbus-daemon", f"--config-file={system_config}", "--nofork", "--nopidfile",
                      f"--address={system_address}"], base, "system-bus")
        wait_until(lambda: (folder / "bus").exists() and (folder / "system-bus").exists(), 10, "the buses")
        environment = base | {"DBUS_SESSION_BUS_ADDRESS": self.bus_address, "DBUS_SYSTEM_BUS_ADDRESS": system_address}
        self._daemon(["pipewire"], environment, "pipewire")
        wait_until(lambda: (self.runtime_dir / "pipewire-0").exists(), 10, "PipeWire's socket")
        self._daemon(["wireplumber"], environment, "wireplumber")
        shell = self._daemon(
            ["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "{}x{}".format(*MONITOR),
             "--wayland-display", SHELL_SOCKET],
            environment | {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME",
                           "XDG_SESSION_DESKTOP": "gnome",
                           "XDG_DATA_DIRS": f"{self.prefix / 'share'}:/usr/local/share:/usr/share"},
            "shell")
        self._connection = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

        def started() -> bool:
            if shell.poll() is not None:
                raise RuntimeError(f"gnome-shell ended with status {shell.returncode}:\n{self._log('shell')}")
            try:
                return bool(self.eval("Main.layoutManager._startingUp === false && !Main.overview.visible"))
            except (GLib.Error, RuntimeError):
                return False
        wait_until(started, timeout, "GNOME Shell started, in unsafe mode, out of the overview")
        self._start_remote_desktop()
        self.clear_notifications()

    def _write_settings(self, home: Path) -> None:
        extension = home / ".local/share/gnome-shell/extensions" / UNSAFE_MODE_EXTENSION
        extension.mkdir(parents=True)
        (extension / "metadata.json").write_text(json.dumps(EXTENSION_METADATA))
        (extension / "extension.js").write_text(EXTENSION)
        keyfiles = self._folder / "settings"
        keyfiles.mkdir()
        (keyfiles / "00-e2e").write_text(SETTINGS)
        (home / ".config/dconf").mkdir(parents=True)
        subprocess.run(["dconf", "compile", str(home / ".config/dconf/user"), str(keyfiles)], check=True)

    def _daemon(self, command: list[str], environment: dict[str, str], log: str) -> subprocess.Popen:
        with open(self._folder / f"{log}.log", "wb") as output:
            process = processes.start(command, env=environment, stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        self._processes.append(process)
        return process

    def _log(self, name: str) -> str:
        return (self._folder / f"{name}.log").read_text(errors="replace")[-4000:]

    def _start_remote_desktop(self) -> None:
        (self._remote,) = self._call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                     "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")
        (session_id,) = self._call("org.gnome.Mutter.RemoteDesktop", self._remote, "org.freedesktop.DBus.Properties",
                                   "Get", GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session", "SessionId")),
                                   "(v)")
        (cast,) = self._call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                             "org.gnome.Mutter.ScreenCast", "CreateSession",
                             GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                             "(o)")
        (self._stream,) = self._call("org.gnome.Mutter.ScreenCast", cast, "org.gnome.Mutter.ScreenCast.Session",
                                     "RecordMonitor", GLib.Variant("(sa{sv})", ("", {})), "(o)")
        self._remote_call("Start")

    def _key(self, symbol: int, pressed: bool) -> None:
        self._remote_call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (symbol, pressed)))
        time.sleep(0.01)

    def _remote_call(self, method: str, parameters: GLib.Variant | None = None) -> None:
        self._call("org.gnome.Mutter.RemoteDesktop", self._remote, "org.gnome.Mutter.RemoteDesktop.Session",
                   method, parameters)

    def _call(self, destination, path, interface, method, parameters=None, reply=None, timeout_ms=30000):
        result = self._connection.call_sync(destination, path, interface, method, parameters,
                                            GLib.VariantType(reply) if reply else None,
                                            Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None


class GnomeWindow:
    """A window as Mutter has it; the same interface as harness.windows.Window where GNOME has
    the same thing."""

    def __init__(self, session: GnomeSession, window_id: int, pid: int):
        self.display, self.window_id, self.pid = session, window_id, pid

    def __eq__(self, other: object) -> bool:
        return isinstance(other, GnomeWindow) and self.window_id == other.window_id

    def __hash__(self) -> int:
        return hash(self.window_id)

    @property
    def surface(self) -> int:
        """This very window, never another that took its place."""
        return self.window_id

    def __repr__(self) -> str:
        return f"GnomeWindow({self.window_id}, {self._fields()})"

    @property
    def title(self) -> str:
        return self._fields()["title"]

    @property
    def app_id(self) -> str | None:
        return self._fields()["app_id"]

    @property
    def application(self) -> str | None:
        """The shell's application for the window: its desktop entry's id, or "window:N"."""
        return self._fields()["app"]

    @property
    def size(self) -> tuple[int, int]:
        fields = self._fields()
        return fields["width"], fields["height"]

    @property
    def origin(self) -> tuple[int, int]:
        fields = self._fields()
        return fields["x"], fields["y"]

    @property
    def is_viewable(self) -> bool:
        fields = self.display.window(self.window_id)
        return fields is not None and not fields["hidden"]

    @property
    def has_focus(self) -> bool:
        fields = self.display.window(self.window_id)
        return fields is not None and fields["focus"]

    def close(self) -> None:
        """As the title bar's close button does."""
        self.display.eval(f"global.display.list_all_windows().find(w => w.get_id() == {self.window_id})"
                          ".delete(global.get_current_time())")

    def activate(self) -> None:
        self.display.activate_window(self.window_id)
        wait_until(lambda: self.has_focus, 5, f"window {self.window_id} taking focus")

    def press(self, *keys: str) -> None:
        """Key presses into this window, focused first."""
        self.activate()
        self.display.press(*keys)

    def type(self, text: str) -> None:
        self.activate()
        self.display.type(text)

    def click(self, x: int | None = None, y: int | None = None, *, button: int = 1) -> None:
        """A click at (x, y) of the window's frame (its centre unless given), focused first."""
        self.activate()
        left, top = self.origin
        width, height = self.size
        self.display.click_at(left + (width // 2 if x is None else x), top + (height // 2 if y is None else y), button)

    def _fields(self) -> dict:
        fields = self.display.window(self.window_id)
        if fields is None:
            raise LookupError(f"window {self.window_id} is gone")
        return fields


def _keysym(name: str) -> int:
    symbol = Gdk.keyval_from_name(MODIFIER_KEYSYMS.get(name, name))
    if symbol in (0, 0xFFFFFF):
        raise ValueError(f"no key named {name!r}")
    return symbol
