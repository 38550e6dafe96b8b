"""The file of remembered windows is the user's and may hold anything: whatever is found there,
the program starts, says in one line what it could not use, keeps that file for the user beside
the new one, and writes a small file of its own, whole."""

import json
import os
from pathlib import Path

import pytest

from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"
DEFAULT_SIZE = (1400, 900)
GOOD = '{"main": {"zoom": 1, "width": 700, "height": 500}, '


def memory_file(user_environment) -> Path:
    state = Path(user_environment["XDG_STATE_HOME"]) / "io.quorbit.desktop.beta"
    state.mkdir(parents=True)
    return state / "windows.json"


def saved(path: Path) -> dict:
    """The program's own file once it is there: a regular file of JSON, read whole."""
    wait_until(lambda: path.is_file() and not path.is_symlink(), what=f"{path} written")
    return json.loads(path.read_text())


def resized_and_saved(window, path: Path, size: tuple[int, int]) -> dict:
    window.resize(*size)
    window.wait_for_size(lambda seen: seen == size)
    wait_until(lambda: path.is_file() and not path.is_symlink()
               and json.loads(path.read_text()).get("main", {}).get("width") == size[0],
               what=f"the new size in {path}")
    return json.loads(path.read_text())


DAMAGED = [
    # kind, text, reason in the line, size of the window from what could be read
    ("truncated", GOOD + '"main-1": {"width": 7', "it is not JSON (at byte 73)", (700, 500)),
    ("garbage", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "it is not JSON (at byte 1)", DEFAULT_SIZE),
    ("wrong-typed", '{"main": {"zoom": 1, "width": "700", "height": 500}}',
     "width of main is of the wrong type or out of range", (DEFAULT_SIZE[0], 500)),
    ("NaN", '{"main": {"zoom": NaN, "width": 700, "height": 500}}', "it is not JSON (at byte 19)",
     DEFAULT_SIZE),
    ("million-deep nesting", GOOD + '"main-1": ' + "[" * 1_000_000,
     "the entry main-1 is not an object", (700, 500)),
]


@pytest.mark.parametrize("kind, text, reason, size", DAMAGED, ids=[case[0] for case in DAMAGED])
def test_a_damaged_windows_file_is_kept_beside_the_new_one_and_named_in_one_line(
        launch_app, admin, user_environment, kind, text, reason, size):
    path = memory_file(user_environment)
    path.write_bytes(text.encode("latin-1"))
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.wait_for_size(lambda seen: seen == size)
    using = "what could be read" if size != DEFAULT_SIZE else "the default sizes"
    line = app.wait_for_stderr("remembered windows")
    assert line == (f"[Quorbit Desktop] could not use the remembered windows in {path}: {reason}; "
                    f"kept it as {path}.bad, using {using}")
    assert Path(f"{path}.bad").read_bytes() == text.encode("latin-1")

    memory = resized_and_saved(main, path, (820, 610))
    assert Path(f"{path}.bad").read_bytes() == text.encode("latin-1"), "the save left it alone"
    assert list(memory) == ["main"]
    assert [line for line in app.stderr.items() if "remembered windows" in line] == [line]


def test_a_second_damaged_windows_file_is_kept_beside_the_first_one_not_over_it(
        launch_app, admin, user_environment):
    path = memory_file(user_environment)
    for number, kept in [(1, f"{path}.bad"), (2, f"{path}.bad.2")]:
        path.write_text(f'{{"main": broken {number}')
        app = launch_app()
        app.wait_for_windows()
        line = app.wait_for_stderr("remembered windows")
        assert line.endswith(f"kept it as {kept}, using the default sizes")
        app.stop()
    assert Path(f"{path}.bad").read_text() == '{"main": broken 1'
    assert Path(f"{path}.bad.2").read_text() == '{"main": broken 2'


UNREADABLE = [
    ("FIFO", lambda path: os.mkfifo(path), "it is not a regular file"),
    ("link to /dev/zero", lambda path: path.symlink_to("/dev/zero"), "it is not a regular file"),
    ("50 MB of 600,000 labels", lambda path: path.write_text(
        "{" + ",".join(f'"main-{n}": {{"zoom": 1.0, "maximized": false, "width": 1200, "height": 800}}'
                       for n in range(600_000)) + "}"), "it is larger than 1048576 bytes"),
]


@pytest.mark.parametrize("kind, make, reason", UNREADABLE, ids=[case[0] for case in UNREADABLE])
def test_a_windows_file_that_is_no_small_regular_file_is_not_read_and_the_program_starts(
        launch_app, admin, user_environment, kind, make, reason):
    path = memory_file(user_environment)
    make(path)
    before = os.lstat(path)
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.wait_for_size(lambda seen: seen == DEFAULT_SIZE)
    line = app.wait_for_stderr("remembered windows")
    assert line == (f"[Quorbit Desktop] could not use the remembered windows in {path}: {reason}; "
                    f"kept it as {path}.bad, using the default sizes")
    kept = os.lstat(f"{path}.bad")
    assert (kept.st_ino, kept.st_mode) == (before.st_ino, before.st_mode), "the same file, moved"

    memory = resized_and_saved(main, path, (830, 620))
    assert list(memory) == ["main"]


def test_only_the_most_recent_labels_are_kept_and_written_compactly(launch_app, admin, user_environment, display):
    path = memory_file(user_environment)
    # Within the size cap: as many labels as fit in 1 MiB, newest first.
    entries = [f'"main-{n}":{{"width":{600 + n % 500},"height":400}}' for n in range(1, 25_000)]
    text = '{"main":{"zoom":1.25,"width":700,"height":500},' + ",".join(entries) + "}"
    assert len(text) < 1024 * 1024
    path.write_text(text)
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.wait_for_size(lambda seen: seen == (700, 500))

    memory = resized_and_saved(main, path, (840, 630))
    assert len(memory) == 50
    assert list(memory)[:3] == ["main", "main-1", "main-2"], "the newest first, as they were"
    # A place is kept only where a program can read it: under X11, not under Wayland.
    place = {"x": memory["main"]["x"], "y": memory["main"]["y"]} if display.kind == "x11" else {}
    assert memory["main"] == {"zoom": 1.25, "maximized": False, "width": 840, "height": 630, **place}
    assert "\n" not in path.read_text().rstrip("\n") and ": " not in path.read_text()
    assert not list(path.parent.glob("windows.json.*")), "nothing was damaged, nothing left over"
    assert not [line for line in app.stderr.items() if "remembered windows" in line]
