"""Runs the program for a person to look at, against the local fixture admin or the real one.

    /usr/bin/python3 -m harness.demo PROGRAM [--local-admin] [--screenshot PATH] [--screenshot-only]

--local-admin serves the fixture admin's pages (run under harness.sandbox, which makes the test
hosts resolve here). Without DISPLAY the program gets a virtual screen and, once its page has
loaded, a screenshot of it is saved to PATH. The demo runs until the program ends or Ctrl-C;
--screenshot-only ends it after the screenshot.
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
from harness.windows import wait_for_managed_windows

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
        if "DISPLAY" not in os.environ:
            display, environment = private_session(cleanup)
        program = processes.start([str(options.program)], env=environment)
        cleanup.callback(processes.stop, program)
        try:
            if display:
                wait_for_managed_windows(display, program.pid, 1)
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
                        help="where the screenshot goes when there is no DISPLAY")
    parser.add_argument("--screenshot-only", action="store_true", help="end after the screenshot")
    return parser.parse_args()


if __name__ == "__main__":
    sys.exit(main())
