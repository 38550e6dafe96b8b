"""Runs the program for a person to look at, against the local fixture admin or the real one.

    /usr/bin/python3 -m harness.demo PROGRAM [--local-admin] [--screenshot PATH] [--screenshot-only]
                                     [--session x11|wayland]

--local-admin serves the fixture admin's pages (run under harness.sandbox, which makes the test
hosts resolve here). In a Wayland session (WAYLAND_DISPLAY) the program runs there natively, in
an X11 one (DISPLAY) there. With neither, it gets a virtual screen of its own (Xvfb with openbox,
or headless sway with --session wayland) and, once its page has loaded, a screenshot of it is
saved to PATH. The demo runs until the program ends or Ctrl-C; --screenshot-only ends it after
the screenshot.
"""

import argparse
import os
import signal
import sys
import time
from contextlib import ExitStack
from pathlib import Path

from harness import processes
from harness.admin.site import FixtureAdmin
from harness.certificates import Certificates
from harness.session import private_session

# The real admin cannot tell us when its page has loaded; after this long it has, or it won't.
REMOTE_PAGE_WAIT = 15
# Between the load event and the page's first paint.
PAINT_WAIT = 1.5


def main() -> int:
    options = _parse_options()
    # A termination request stops the demo as Ctrl-C does: with everything it started.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    with ExitStack() as cleanup:
        admin = None
        if options.local_admin:
            admin = FixtureAdmin(Certificates.in_directory(Path(os.environ["E2E_TLS_DIR"])))
            cleanup.callback(admin.stop)
        display = None
        environment = dict(os.environ)
        if "WAYLAND_DISPLAY" in os.environ:
            environment["GDK_BACKEND"] = "wayland"
        elif "DISPLAY" not in os.environ:
            display, environment = private_session(cleanup, options.session)
        program = processes.start([str(options.program)], env=environment)
        cleanup.callback(processes.stop, program)
        try:
            if display:
                display.wait_for_windows(program.pid, 1)
                if admin:
                    admin.wait_for_report("loaded", timeout=30)
                time.sleep(PAINT_WAIT if admin else REMOTE_PAGE_WAIT)
                print(f"screenshot of the running program: {display.screenshot(options.screenshot)}", flush=True)
                if options.screenshot_only:
                    return 0
            return program.wait()
        except KeyboardInterrupt:
            return 0


def _parse_options() -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="harness.demo", description=__doc__.split("\n\n")[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("--local-admin", action="store_true", help="serve the fixture admin's pages")
    parser.add_argument("--screenshot", type=Path, default=Path("demo-screenshot.png").resolve(),
                        help="where the screenshot goes when there is no display")
    parser.add_argument("--screenshot-only", action="store_true", help="end after the screenshot")
    parser.add_argument("--session", choices=("x11", "wayland"), default="x11",
                        help="the kind of virtual screen when there is no display")
    return parser.parse_args()


if __name__ == "__main__":
    sys.exit(main())
