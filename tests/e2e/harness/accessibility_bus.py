"""The accessibility bus, as a desktop session runs it before any application starts: at-spi2-core's
launcher owns org.a11y.Bus on the test's private session bus and starts the bus on which toolkits
publish their widgets and screen readers read them.

Left to the session bus, the launcher would start on demand, in the middle of the first program's
start-up, and die with the bus at the end of the test, perhaps killed before it could tidy up. On
X11 it also writes the bus's address on the display's root window (AT_SPI_BUS), which toolkits read
before they ask the session bus; the display outlives the test, so the next test's programs would
find a dead address there. So the harness starts it itself, without the display's name: programs
ask the test's own session bus for the address, as they do under Wayland, and the launcher is
stopped after the programs, before the session bus."""

import os
import signal
import subprocess
import time
from pathlib import Path

from harness import processes

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
NAME = "org.a11y.Bus"


class AccessibilityBus:
    def __init__(self, launcher: subprocess.Popen, address: str):
        self._launcher = launcher
        self.address = address

    @classmethod
    def start(cls, environment: dict[str, str], session_bus_address: str,
              timeout: float = 15) -> "AccessibilityBus":
        """Starts the launcher on the session bus and waits until the accessibility bus answers."""
        launcher_environment = {name: value for name, value in environment.items()
                                if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        launcher_environment["DBUS_SESSION_BUS_ADDRESS"] = session_bus_address
        log = Path(environment["XDG_RUNTIME_DIR"]) / "at-spi-bus-launcher.log"
        with open(log, "wb") as output:
            launcher = processes.start([LAUNCHER, "--launch-immediately"], env=launcher_environment,
                                       stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        try:
            address = _wait_for_address(launcher, session_bus_address, timeout)
        except BaseException:
            processes.stop(launcher)
            raise
        return cls(launcher, address)

    def stop(self, grace: float = 5) -> None:
        """Stops the launcher, which stops its bus; anything of its left after `grace` seconds is
        killed."""
        tree = [self._launcher.pid, *processes.descendants(self._launcher.pid)]
        self._launcher.send_signal(signal.SIGTERM)
        try:
            self._launcher.wait(grace)
        except subprocess.TimeoutExpired:
            pass
        deadline = time.monotonic() + grace
        while any(_alive(pid) for pid in tree[1:]) and time.monotonic() < deadline:
            time.sleep(0.05)
        processes.stop(self._launcher, grace=0)
        for pid in tree[1:]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def _wait_for_address(launcher: subprocess.Popen, session_bus_address: str, timeout: float) -> str:
    import dbus

    bus = dbus.bus.BusConnection(session_bus_address)
    try:
        deadline = time.monotonic() + timeout
        # Asked before the launcher owns the name, the session bus would start another launcher
        # of its own; NameHasOwner starts nothing.
        while not bus.name_has_owner(NAME):
            if launcher.poll() is not None:
                raise RuntimeError(f"{LAUNCHER} ended with status {launcher.returncode} before it owned {NAME}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"{LAUNCHER} did not own {NAME} within {timeout} s")
            time.sleep(0.02)
        address = str(bus.call_blocking(NAME, "/org/a11y/bus", "org.a11y.Bus", "GetAddress", "", (),
                                        timeout=timeout))
        if not address:
            raise RuntimeError(f"{LAUNCHER} gave no accessibility bus address")
        return address
    finally:
        bus.close()


def _alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"
