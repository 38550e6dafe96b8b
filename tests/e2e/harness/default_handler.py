"""The desktop's default application for web, mail, phone and message links and for CSV and text files, inside one test
user's environment only: an application that writes down every URL it is asked to open.

GIO finds it as any desktop finds its default browser: the desktop file in
$XDG_DATA_HOME/applications lists the scheme types, and the [Default Applications] group of
$XDG_CONFIG_HOME/mimeapps.list names it for each. That group is enough for GIO to launch it; no
mimeinfo.cache (update-desktop-database) is needed. Outside a sandbox GIO starts it directly: the
OpenURI portal is used only inside Flatpak or Snap (or with GTK_USE_PORTAL set), and the test's
private bus has none, so a launch through the portal would fail and show as the program's
"could not open" line.
"""

import time
from pathlib import Path

SCHEMES = ("http", "https", "mailto", "tel", "sms")
# Files it opens as well, as a desktop's spreadsheet or text editor would.
FILE_TYPES = ("text/csv", "text/plain")
DESKTOP_ID = "quorbit-e2e-browser.desktop"


class DefaultHandler:
    def __init__(self, environment: dict[str, str]):
        home = Path(environment["HOME"])
        self.record = home / "opened-urls.txt"
        self._environment = home / "handler-environment"
        self._signals = home / "handler-signals"
        script = Path(environment["XDG_DATA_HOME"]) / "quorbit-e2e" / "record-url"
        script.parent.mkdir(parents=True, exist_ok=True)
        # One printf per URL: appends of one short line never interleave. The environment of the
        # latest launch is kept too, written before the URL, so it is there once the URL is.
        script.write_text(f'#!/bin/sh\nenv -0 > "{self._environment}"\n'
                          f'printf \'%s\\n\' "$1" >> "{self.record}"\n')
        script.chmod(0o755)
        # The signals it was started with, read before a shell starts: a shell unblocks them all.
        recorder = script.with_name("record-signals")
        recorder.write_text("#!/usr/bin/python3\nimport os, sys\n"
                            "status = open('/proc/self/status').read()\n"
                            f"open({str(self._signals)!r}, 'w').write(status)\n"
                            "os.execv(sys.argv[1], sys.argv[1:])\n")
        recorder.chmod(0o755)

        applications = Path(environment["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        types = [f"x-scheme-handler/{scheme}" for scheme in SCHEMES] + list(FILE_TYPES)
        (applications / DESKTOP_ID).write_text(
            "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
            f"Exec={recorder} {script} %u\nMimeType={';'.join(types)};\n"
        )
        config = Path(environment["XDG_CONFIG_HOME"])
        config.mkdir(parents=True, exist_ok=True)
        (config / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{kind}={DESKTOP_ID}\n" for kind in types)
        )

    def urls(self) -> list[str]:
        """The URLs the handler was given so far, in order."""
        try:
            return self.record.read_text().splitlines()
        except FileNotFoundError:
            return []

    def environment(self) -> dict[str, str]:
        """The environment the handler was last started with."""
        entries = self._environment.read_bytes().decode(errors="replace").split("\0")
        return dict(entry.split("=", 1) for entry in entries if "=" in entry)

    def signals(self) -> dict[str, set[int]]:
        """The signals the handler was last started with blocked ("SigBlk") and ignored ("SigIgn")."""
        fields = dict(line.split(":\t", 1) for line in self._signals.read_text().splitlines()
                      if line.startswith("Sig"))
        return {name: {number for number in range(1, 65) if int(fields[name], 16) >> (number - 1) & 1}
                for name in ("SigBlk", "SigIgn")}

    def wait_for(self, url: str, timeout: float = 10) -> None:
        """Returns once the handler was given `url`."""
        deadline = time.monotonic() + timeout
        while url not in self.urls():
            if time.monotonic() > deadline:
                raise TimeoutError(f"the default handler was not given {url} within {timeout} s; it got {self.urls()}")
            time.sleep(0.05)
