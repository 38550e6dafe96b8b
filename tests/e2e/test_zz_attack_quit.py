"""Scratch attacks (not committed)."""
import os
import signal
import time

from conftest import Launcher
from harness.polling import wait_until
from harness.slow_resolver import slow_resolver
from harness.updates import UPDATE_HOST, PROGRAM, read_tree
from test_updates import (CHECK_INTERVAL, builds, feed, installed, new_tree, work, restart_prompt,  # noqa: F401
                          restart_now)


def test_hung_lookup_then_quit(feed, builds, installed, new_tree, user_environment, session_bus, display, build_dir):
    feed.publish(new_tree, builds.new_version)
    environment = (user_environment | {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}
                   | slow_resolver(build_dir, UPDATE_HOST, 25))
    launcher = Launcher(installed / PROGRAM, environment, display)
    try:
        app = launcher()
        [main] = app.wait_for_windows()
        app.wait_for_stdout(f"[Quorbit Desktop] update {builds.new_version} downloaded", 120)
        restart_prompt(app, main).press("Return")
        app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")
        time.sleep(CHECK_INTERVAL + 3)  # the next check is in its lookup now
        start = time.monotonic()
        os.kill(app.pid, signal.SIGTERM)
        app.process.wait(120)
        print("QUIT TOOK", time.monotonic() - start, "status", app.process.returncode)
        print("OUT", app.stdout.items())
        print("ERR", app.stderr.items())
        assert read_tree(installed) == read_tree(new_tree)
    finally:
        launcher.stop_all()


def test_quit_twice_and_stall_during_slow_download(feed, builds, installed, new_tree, user_environment, session_bus,
                                                   display, admin, work):
    from harness.updates import Trickle, install_tree, as_program_of_version
    feed.publish(new_tree, builds.new_version)
    environment = user_environment | {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}
    launcher = Launcher(installed / PROGRAM, environment, display)
    try:
        app = launcher()
        [main] = app.wait_for_windows()
        app.wait_for_stdout(f"[Quorbit Desktop] update {builds.new_version} downloaded", 60)
        prompt = restart_prompt(app, main)
        slow = builds.new_version.replace(".0.0", ".1.0")
        slow_tree = install_tree(builds.new, work / "slow/quorbit", "slow")
        (slow_tree / "share" / PROGRAM / "padding").write_bytes(os.urandom(16 << 20))
        as_program_of_version(slow_tree / PROGRAM, builds.new_version, slow)
        manifest, package = feed.release(slow_tree, slow)
        trickle = Trickle(package)
        feed.serve(manifest, package_route=trickle)
        assert trickle.started.wait(CHECK_INTERVAL + 30)
        os.kill(app.pid, signal.SIGSTOP)
        time.sleep(4)
        os.kill(app.pid, signal.SIGCONT)
        start = time.monotonic()
        restart_now(prompt)
        app.wait_for_stdout(f"[Quorbit Desktop] installing {builds.new_version} and restarting")
        os.kill(app.pid, signal.SIGTERM)
        os.kill(app.pid, signal.SIGTERM)
        wait_until(lambda: read_tree(installed) == read_tree(new_tree), 60)
        print("INSTALL+RESTART TOOK", time.monotonic() - start)
        wait_until(lambda: trickle.dropped.is_set() or trickle.whole.is_set(), 600)
        print("dropped", trickle.dropped.is_set(), "whole", trickle.whole.is_set())
        time.sleep(3)
        print("running", app.is_running(), "status", app.process.returncode)
        print("OUT", app.stdout.items())
        print("ERR", app.stderr.items())
        trickle.stop.set()
    finally:
        launcher.stop_all()
