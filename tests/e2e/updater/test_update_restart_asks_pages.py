""""Restart now" after an update asks the admin pages first, as Quit does: a page with unsaved
input keeps the installed application as it is, and the update waits for the next quit."""

import fcntl
import os
import signal
import subprocess
from pathlib import Path

import pytest

from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until
from harness.updates import install_lock, read_tree
from test_lifecycle import UNSAVED, the_question, type_a_note
# The installed program and its update feed, as the update tests set them up.
from test_updates import (FIRST_CHECK, builds, feed, installed, launch_app, new_tree, restart_now,  # noqa: F401
                          restart_prompt, work)


def test_restart_now_with_a_page_holding_unsaved_input_asks_it_and_staying_keeps_the_update_for_quit(
        feed, admin, builds, installed, new_tree, launch_app):
    version = builds.new_version
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = type_a_note(admin, main)

    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)
    restart_now(restart_prompt(app, main))
    the_question(app, main).press("alt+s")  # Stay
    app.wait_for_stdout(f"restart put off: the page in window main keeps its unsaved input; {version} "
                        "installs at the next quit")
    assert app.is_running() and app.windows() == [main]
    assert page.run("return note.value") == "call back on Monday"
    assert read_tree(installed)["tree-name"] == b"old"
    assert not [line for line in app.stdout.items() if "installing" in line]

    app.process.send_signal(signal.SIGTERM)
    the_question(app, main).press("alt+l")  # Leave
    assert app.process.wait(60) == 0
    assert f"[Quorbit Desktop] installing {version} on quit" in app.stdout.items()
    assert read_tree(installed) == read_tree(new_tree)


def test_a_terminal_closing_with_an_update_pending_asks_the_page_then_installs_it_on_quit(
        feed, admin, builds, installed, new_tree, launch_app):
    version = builds.new_version
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    type_a_note(admin, main)
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)
    restart_prompt(app, main).press("Return")  # Later
    app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")

    # The hang-up goes to the whole job, as a terminal's does (the launcher made it a group).
    os.killpg(app.pid, signal.SIGHUP)
    the_question(app, main).press("alt+l")  # Leave
    assert app.process.wait(60) == 0
    assert f"[Quorbit Desktop] installing {version} on quit" in app.stdout.items()
    assert read_tree(installed) == read_tree(new_tree)


def test_the_copy_a_restart_starts_hears_the_terminal_as_the_first_did(
        feed, builds, installed, new_tree, launch_app):
    version = builds.new_version
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)
    restart_now(restart_prompt(app, main))
    app.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)
    app.wait_for_windows()

    os.killpg(app.pid, signal.SIGINT)  # a Ctrl-C
    assert app.process.wait(30) == 0
    assert not [line for line in app.stderr.items() if "crashed" in line]


@pytest.mark.parametrize("outcome", ["installed", "failed"])
def test_restart_now_takes_no_input_while_it_installs_and_a_failed_installation_gives_the_window_back(
        outcome, feed, admin, builds, installed, new_tree, user_environment, screen_reader, launch_app):
    version = builds.new_version
    admin.add_page(ADMIN_HOST, "/admin/", UNSAVED)
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    page = type_a_note(admin, main)
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)

    # Another installation into the folder holds the lock: this one waits for it, the pages' leave given.
    lock = os.open(install_lock(Path(user_environment["XDG_RUNTIME_DIR"]), installed), os.O_RDWR)
    fcntl.flock(lock, fcntl.LOCK_EX)
    apps = installed.parent
    mounted = False
    try:
        restart_now(restart_prompt(app, main))
        the_question(app, main).press("alt+l")  # Leave
        app.wait_for_stdout(f"[Quorbit Desktop] installing {version} and restarting")
        # The window says why it takes no input, and takes none.
        screen_reader.wait_for(app.pid, lambda tree: tree.find(role="label", name=f"Installing {version}…"),
                               what="the installation's notice")
        main.type(" and Tuesday")
        assert page.run("return note.value") == "call back on Monday"
        if outcome == "failed":
            # Root writes anywhere, except on a read-only mount.
            subprocess.run(["mount", "--bind", apps, apps], check=True)
            mounted = True
            subprocess.run(["mount", "-o", "remount,bind,ro", apps], check=True)
        os.close(lock)
        lock = None
        if outcome == "installed":
            app.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)
            assert read_tree(installed) == read_tree(new_tree)
            return
        app.wait_for_stderr("[Quorbit Desktop] update install failed: ")
        screen_reader.wait_for(app.pid, lambda tree: not tree.find(role="label", name=f"Installing {version}…"),
                               what="the notice gone")
        # The page kept its input, and takes more; what was typed while it installed never came.
        main.type(" and Friday")
        wait_until(lambda: page.run("return note.value") == "call back on Monday and Friday", 5, "the typed note")
        assert app.is_running() and main in app.windows()
    finally:
        if lock is not None:
            os.close(lock)
        if mounted:
            subprocess.run(["umount", apps], check=True)
