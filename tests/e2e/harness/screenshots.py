"""Makes the screenshots that the AppStream metadata names, of the program showing the demo admin
(the fixture admin's own pages), each at the size the metadata declares for it.

    /usr/bin/python3 -m harness.screenshots PROGRAM METAINFO OUT_DIR     (under harness.sandbox)

make-screenshots.sh runs it; the files it writes are committed under packaging/screenshots/.
"""

import argparse
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree
from contextlib import ExitStack
from pathlib import Path

from harness.admin.site import FixtureAdmin
from harness.app import App
from harness.certificates import Certificates
from harness.session import private_session

# Between the load event and the page's first paint.
PAINT_WAIT = 1.5


def admin_start_page(app: App, admin: FixtureAdmin) -> None:
    admin.wait_for_report("loaded", timeout=30)


# What the program shows for each screenshot the metadata names, by file name.
SCENES = {"admin-start-page.png": admin_start_page}


def main() -> int:
    options = _parse_options()
    images = ElementTree.parse(options.metainfo).getroot().findall("screenshots/screenshot/image")
    with ExitStack() as cleanup:
        admin = FixtureAdmin(Certificates.in_directory(Path(os.environ["E2E_TLS_DIR"])))
        cleanup.callback(admin.stop)
        display, environment = private_session(cleanup)
        for image in images:
            name = image.text.rsplit("/", 1)[-1]
            size = int(image.get("width")), int(image.get("height"))
            if name not in SCENES:
                print(f"harness.screenshots: no scene makes {name}; add one to SCENES", file=sys.stderr)
                return 1
            admin.reset()
            app = App(options.program, environment, display)
            try:
                [window] = app.wait_for_windows()
                if window.size != size:
                    window.resize(*size)
                    window.wait_for_size(lambda current: current == size)
                SCENES[name](app, admin)
                time.sleep(PAINT_WAIT)
                path = options.out / name
                # Without date chunks, so an unchanged picture gives an unchanged file.
                display.run(["/usr/bin/import", "-window", window.id, "-strip",
                             "-define", "png:exclude-chunks=date,time", str(path)])
            finally:
                app.stop()
            made = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                                  capture_output=True, text=True).stdout.split()
            if tuple(map(int, made)) != size:
                print(f"harness.screenshots: {name} came out {made}, not {size}", file=sys.stderr)
                return 1
            print(f"{path} ({size[0]} x {size[1]})")
    return 0


def _parse_options() -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="harness.screenshots", description=__doc__.split("\n\n")[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("metainfo", type=Path)
    parser.add_argument("out", type=Path)
    return parser.parse_args()


if __name__ == "__main__":
    sys.exit(main())
