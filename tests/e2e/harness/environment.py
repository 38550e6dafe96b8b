"""What the program under test finds around it: a user nobody has used before, on the test
display (X11 or Wayland: the display's `variables()` name it). Nothing comes from the caller's
environment, so a developer's proxy, Wayland session or desktop settings never reach the program."""

import tempfile
from contextlib import contextmanager
from pathlib import Path
from typing import Iterator

SEARCH_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The suite's desktop runs no gvfs. GIO is told so, as GDM tells the sessions it runs without it:
# installed but unstarted, gvfs's modules would look for their daemons on the test's bus and print
# warnings in the program, or reach out to links to learn their type.
WITHOUT_GVFS = {"GIO_USE_VFS": "local", "GVFS_REMOTE_VOLUME_MONITOR_IGNORE": "1", "GVFS_DISABLE_FUSE": "1"}


@contextmanager
def fresh_user(display) -> Iterator[dict[str, str]]:
    """Makes an empty home and XDG directories, removed afterwards; gives the environment naming them."""
    # A short root keeps sockets in the runtime directory within the 107-byte path limit.
    with tempfile.TemporaryDirectory(prefix="qd-", ignore_cleanup_errors=True) as root:
        yield _environment(Path(root), display)


def _environment(root: Path, display) -> dict[str, str]:
    directories = {
        "HOME": root / "home",
        "XDG_CONFIG_HOME": root / "home/.config",
        "XDG_DATA_HOME": root / "home/.local/share",
        "XDG_STATE_HOME": root / "home/.local/state",
        "XDG_CACHE_HOME": root / "home/.cache",
        "XDG_RUNTIME_DIR": root / "run",
    }
    for directory in directories.values():
        directory.mkdir(parents=True, exist_ok=True)
    directories["XDG_RUNTIME_DIR"].chmod(0o700)
    return {
        "PATH": SEARCH_PATH,
        "LANG": "C.UTF-8",
        **WITHOUT_GVFS,
        **{name: str(directory) for name, directory in directories.items()},
        **display.variables(directories["XDG_RUNTIME_DIR"]),
    }
