"""A real status area: xfce4-panel with only its notification-area plugin, which hosts
StatusNotifierItems, in a small panel at the top left of the screen. Its settings come from an
xfconf file in the test user's configuration, read by the xfconf daemon that the private bus
starts on demand."""

import subprocess
from pathlib import Path

from harness import processes
from harness.polling import wait_until

PANEL_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="length" type="uint" value="1"/>
      <property name="length-adjust" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
      <property name="icon-size" type="int" value="24"/>
    </property>
  </property>
</channel>
"""


class Panel:
    def __init__(self, process: subprocess.Popen, display):
        self._process = process
        self._display = display

    @classmethod
    def start(cls, environment: dict[str, str], display) -> "Panel":
        settings = Path(environment["XDG_CONFIG_HOME"]) / "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
        settings.parent.mkdir(parents=True, exist_ok=True)
        settings.write_text(PANEL_SETTINGS)
        process = processes.start(["xfce4-panel", "--disable-wm-check"], env=environment,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return cls(process, display)

    def window(self) -> str:
        """The panel's X window, once it is on screen."""
        def found():
            ids = self._display.run(["xdotool", "search", "--onlyvisible", "--class", "xfce4-panel"]).split()
            return ids[0] if ids else None
        return wait_until(lambda: _quiet(found), 20, "the panel appearing")

    def click(self, x: int, y: int, button: int) -> None:
        """A click at (x, y) of the panel's window."""
        self._display.run(["xdotool", "mousemove", "--window", self.window(), str(x), str(y), "click", str(button)])

    def stop(self) -> None:
        processes.stop(self._process)


def _quiet(function):
    try:
        return function()
    except subprocess.CalledProcessError:
        return None
