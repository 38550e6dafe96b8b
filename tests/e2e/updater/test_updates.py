"""Signed self-update, end to end: the installed program (a copy of a test build in a temporary
directory) against an update feed at https://updates.quorbit.io whose packages the real minisign
signed. See harness/updates.py for the builds and the feed."""

import json
import os
import re
import signal
import stat
import subprocess
import tarfile
import threading
import time
from pathlib import Path

import pytest

from conftest import Launcher, fail_on_glib_complaints
from harness.admin.content import Page
from harness.admin.fixture_pages import serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until
from harness.slow_resolver import slow_resolver
from harness.updates import (CHECK_INTERVAL, FEED, MANIFEST_PATH, MARKER, MODULE, PRODUCTION_FEED, PROGRAM,
                             RELEASE_TOOL,
                             UPDATE_HOST, ConnectProxy, Feed, Trickle, as_program_of_another_machine,
                             as_program_of_version,
                             install_tree,
                             make_builds, marker_member, read_tree, release_name, remove, tarball, unpack_release,
                             workspace)

FIRST_CHECK = 40  # seconds: the first check comes 10 s after start, on a busy machine later


@pytest.fixture(scope="session")
def builds(build_dir):
    return make_builds(build_dir)


@pytest.fixture
def work():
    directory = workspace()
    yield directory
    remove(directory)


@pytest.fixture
def feed(admin, builds, work) -> Feed:
    serve_plain_start_page(admin)
    return Feed(admin, builds, work)


@pytest.fixture
def installed(admin, builds, work) -> Path:
    """The installed application: the older test build's release package unpacked into a folder of
    its own, as a user installs it."""
    _, package = Feed(admin, builds, work / "installing").release_files(
        install_tree(builds.old, work / "old/quorbit", "old"), builds.old_version)
    return unpack_release(package, work / "apps/quorbit")


@pytest.fixture
def new_tree(builds, work) -> Path:
    return install_tree(builds.new, work / "new/quorbit", "new")


@pytest.fixture
def launch_app(request, user_environment, session_bus, display, admin, installed):
    """Starts the installed program (named like the suite's own launcher, so failure reports show
    its output, and a GLib complaint fails the test as it does there)."""
    environment = user_environment | {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}
    launcher = Launcher(installed / PROGRAM, environment, display)
    yield launcher
    launcher.stop_all()
    fail_on_glib_complaints(request, launcher, display)


def quit_app(app, timeout: float = 60) -> None:
    """The user's quit (a session's end asks the same way): the exit event runs, then the process ends."""
    os.kill(app.pid, signal.SIGTERM)
    app.process.wait(timeout)


def restart_prompt(app, main):
    dialog = wait_until(lambda: next((window for window in app.windows() if window != main), None),
                        what="the restart prompt")
    assert dialog.title == "Quorbit Beta"
    return dialog


def restart_now(dialog) -> None:
    """Enter postpones; "Restart now" takes its mnemonic (or a click)."""
    dialog.press("alt+r")


def no_update_output(app) -> list[str]:
    return [line for line in app.stdout.items() + app.stderr.items()
            if "update" in line or "installing" in line]


def test_an_update_host_offering_the_running_version_is_up_to_date(feed, builds, installed, launch_app):
    feed.publish(installed, builds.old_version)
    app = launch_app()
    app.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)
    assert not [line for line in app.stderr.items() if "update" in line]


def mapped_files(pid: int) -> dict[str, Path]:
    """The files a process maps (its program, the libraries and modules it loaded), by file name."""
    files = {}
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and fields[5].startswith("/"):
            path = Path(fields[5].removesuffix(" (deleted)"))
            files[path.name] = path
    return files


def linked_files(binary: Path) -> set[str]:
    """The file names of the libraries the loader maps for a program or module, as maps shows them."""
    listing = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    return {Path(os.path.realpath(line.split(" => ")[1].split(" (")[0])).name
            for line in listing.splitlines() if " => /" in line}


# Libraries marked never to be unloaded: OpenSSL's (libssl, libcrypto), and p11-kit, which GnuTLS
# brings for RTMP, and which GIO's TLS module or GTK's print backend have already left mapped at
# start when they were looked at and unloaded.
NEVER_UNLOADED = ("libssl.so", "libcrypto.so", "libp11-kit.so")


def test_the_updaters_libraries_are_loaded_only_while_a_check_runs(feed, admin, builds, installed, launch_app):
    manifest, _ = feed.release(installed, builds.old_version)
    up_to_date = Page(json.dumps(manifest).encode(), 200, {"Content-Type": "application/json"})
    asked, looked = threading.Event(), threading.Event()

    def held(request, exchange):
        """Answers once the test has seen what the check loaded."""
        asked.set()
        looked.wait()
        up_to_date(request, exchange)

    admin.add_route(UPDATE_HOST, MANIFEST_PATH, held)
    # What only the updater needs: its module, libcurl, libarchive, libsodium and the libraries that
    # only they bring (OpenSSL, LDAP, SASL, SSH, RTMP with GnuTLS...).
    updater_only = {MODULE} | linked_files(installed / MODULE) - linked_files(installed / PROGRAM)
    assert {"libcurl", "libarchive", "libsodium", "libssl", "libcrypto"} <= {
        name.split(".so")[0] for name in updater_only}
    try:
        app = launch_app()
        app.wait_for_windows()
        at_start = mapped_files(app.pid)
        assert not asked.is_set(), "the first check came before the window: nothing to compare"
        assert sorted(name for name in at_start.keys() & updater_only if not name.startswith("libp11-kit.so")) == []
        assert asked.wait(FIRST_CHECK)
        assert mapped_files(app.pid).keys() & updater_only == updater_only
    finally:
        looked.set()
    app.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)
    after = mapped_files(app.pid)
    # What the desktop's own libraries loaded meanwhile keeps what it links: GIO's TLS module, loaded
    # with the proxy resolver the transfer asked, uses GnuTLS as well.
    loaded_by_others = [path for name, path in after.items()
                        if name not in at_start and name not in updater_only and ".so" in name]
    kept_by_others = set().union(*(linked_files(path) for path in loaded_by_others))
    left = after.keys() & updater_only - kept_by_others
    assert sorted(name for name in left if not name.startswith(NEVER_UNLOADED)) == []
    assert not [line for line in app.stderr.items() if "update" in line]


def test_an_updater_module_that_cannot_be_loaded_fails_each_check_and_the_program_goes_on(
        feed, builds, installed, new_tree, launch_app):
    # Still listed in the package's marker, so the folder itself may be updated, and still this
    # build's, so it is opened at start; but marked as another machine's, so the loader refuses it.
    as_program_of_another_machine(installed / MODULE)
    feed.publish(new_tree, builds.new_version)
    app = launch_app()
    [main] = app.wait_for_windows()
    line = app.wait_for_stderr("[Quorbit Desktop] update check failed: ", FIRST_CHECK)
    # The loader's own reason follows.
    assert re.fullmatch(f"\\[Quorbit Desktop\\] update check failed: cannot load the updater module "
                        f"{re.escape(str(installed / MODULE))}: /proc/self/fd/[0-9]+: .+", line), line
    # The next check tries again, and fails the same way.
    wait_until(lambda: [line for line in app.stderr.items() if "update check failed: " in line][1:],
               CHECK_INTERVAL + 30, "the second check's line")
    assert app.is_running() and main in app.windows()
    assert not [line for line in app.stdout.items() if "update" in line]


# Longer than the 30 s a transfer may take to connect or to bring the manifest.
SLOW_LOOKUP = 35


def test_a_check_whose_name_lookup_hangs_fails_and_the_program_goes_on_without_the_updater(
        request, feed, builds, installed, new_tree, user_environment, session_bus, display, build_dir):
    # The network's name server stops answering: the transfer gives up on its own clock, while the
    # lookup it started comes back only later. The updater's libraries must not be unloaded under it.
    feed.publish(new_tree, builds.new_version)
    environment = (user_environment | {"DBUS_SESSION_BUS_ADDRESS": session_bus.address}
                   | slow_resolver(build_dir, UPDATE_HOST, SLOW_LOOKUP))
    launcher = Launcher(installed / PROGRAM, environment, display)
    try:
        app = launcher()
        [main] = app.wait_for_windows()
        line = app.wait_for_stderr("[Quorbit Desktop] update check failed: ", FIRST_CHECK + SLOW_LOOKUP)
        assert line.startswith(f"[Quorbit Desktop] update check failed: {FEED}latest.json"), line
        # The lookup has come back by now; the module and the libraries only it brought are gone.
        wait_until(lambda: not [name for name in mapped_files(app.pid)
                                if name == MODULE or name.startswith(("libcurl.so", "libarchive.so"))],
                   10, "the updater unloaded")
        # Had the transfer left its lookup running, it would come back into unloaded code by now.
        time.sleep(SLOW_LOOKUP - 30 + 1)
        assert app.is_running() and main in app.windows()
        assert not no_update_output(app)[1:], no_update_output(app)
    finally:
        launcher.stop_all()
    fail_on_glib_complaints(request, launcher, display)


def test_checks_and_downloads_go_through_the_proxy_the_desktop_names(feed, builds, new_tree, launch_app):
    proxy = ConnectProxy()
    try:
        feed.publish(new_tree, builds.new_version)
        launch_app.environment = launch_app.environment | {"https_proxy": proxy.address}
        app = launch_app()
        app.wait_for_stdout(f"[Quorbit Desktop] update {builds.new_version} downloaded", FIRST_CHECK)
        # The manifest and the package; the web view takes the same proxy for the admin.
        assert [target for target in proxy.targets if target.startswith(UPDATE_HOST)] == [f"{UPDATE_HOST}:443"] * 2
    finally:
        proxy.stop()


@pytest.mark.parametrize("answer", ["Enter", "window close"])
def test_later_then_quit_installs_the_update_and_the_next_start_runs_it(answer, feed, builds, installed, new_tree,
                                                                       launch_app):
    version = builds.new_version
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)
    prompt = restart_prompt(app, main)
    # Enter is what a user typing in an admin form sends when the prompt takes the keyboard: it must
    # not restart and lose the form. The window manager's close counts as "Later", as Escape does.
    prompt.press("Return") if answer == "Enter" else prompt.close()
    app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")
    assert not [line for line in app.stdout.items() if "installing" in line]
    assert read_tree(installed)["tree-name"] == b"old"

    quit_app(app)
    assert f"[Quorbit Desktop] installing {version} on quit" in app.stdout.items()
    assert not [line for line in app.stderr.items() if "install" in line]
    assert read_tree(installed) == read_tree(new_tree)
    assert sorted(os.listdir(installed.parent)) == ["quorbit"]

    again = launch_app()
    again.wait_for_windows()
    again.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)


def test_restart_now_installs_and_restarts_into_the_new_version_once(feed, builds, installed, new_tree, launch_app):
    version = builds.new_version
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)
    restart_now(restart_prompt(app, main))
    app.wait_for_stdout(f"[Quorbit Desktop] installing {version} and restarting")

    # The same process runs the installed program again; the new version finds nothing newer.
    app.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)
    assert app.is_running()
    assert read_tree(installed) == read_tree(new_tree)
    app.wait_for_windows()
    quit_app(app)
    assert not [line for line in app.stdout.items() if "on quit" in line]
    assert [line for line in app.stdout.items() if "installing" in line] == [
        f"[Quorbit Desktop] installing {version} and restarting"]


def test_a_newer_version_published_while_one_is_pending_replaces_it_with_a_second_prompt(
        feed, admin, builds, installed, new_tree, work, launch_app):
    first = builds.new_version
    feed.publish(new_tree, first)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {first} downloaded", FIRST_CHECK)
    restart_prompt(app, main).press("Escape")
    app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")

    # The next check finds the pending version again: no download, no prompt, no line.
    since = len(admin.requests)
    admin.wait_for_request(host=UPDATE_HOST, path=MANIFEST_PATH, since=since, timeout=CHECK_INTERVAL + 30)
    lines = len(app.stdout) + len(app.stderr)
    admin.wait_for_request(host=UPDATE_HOST, path=MANIFEST_PATH, since=len(admin.requests),
                           timeout=CHECK_INTERVAL + 30)
    assert len(app.stdout) + len(app.stderr) == lines
    assert len(app.windows()) == 1
    assert len([r for r in admin.requests.items() if r.host == UPDATE_HOST and r.path_only.endswith(".tar.gz")]) == 1

    second_tree = install_tree(builds.new, work / "second/quorbit", "second")
    second = builds.new_version.replace(".0.0", ".1.0")
    as_program_of_version(second_tree / PROGRAM, builds.new_version, second)
    feed.publish(second_tree, second)
    app.wait_for_stdout(f"[Quorbit Desktop] update {second} downloaded", CHECK_INTERVAL + 30)
    prompts = wait_until(lambda: len(app.windows()) == 2 and app.windows(), what="a second prompt")
    restart_now(prompts[1])
    app.wait_for_stdout(f"[Quorbit Desktop] installing {second} and restarting")
    wait_until(lambda: read_tree(installed) == read_tree(second_tree), what="the second version installed")


def _tampered(feed, builds, tree):
    manifest, package = feed.release(tree, builds.new_version)
    broken = bytearray(package)
    broken[len(broken) // 2] ^= 0x01
    feed.serve(manifest, bytes(broken))


def _other_key(feed, builds, tree):
    _, package = feed.release(tree, builds.new_version)
    feed.serve_signed(builds.new_version, package, secret_key=builds.keys.other_secret)


def _legacy(feed, builds, tree):
    _, package = feed.release(tree, builds.new_version)
    feed.serve_signed(builds.new_version, package, legacy=True)


def _truncated(feed, builds, tree):
    manifest, package = feed.release(tree, builds.new_version)
    feed.serve(manifest, package[: len(package) // 2])


def _oversized(feed, builds, tree):
    manifest, package = feed.release(tree, builds.new_version)

    def announce_600_mib(request, exchange):
        exchange.send_response(200)
        exchange.send_header("Content-Length", str(600 << 20))
        exchange.end_headers()
        exchange.wfile.write(package[:65536])
        exchange.close_connection = True

    feed.serve(manifest, package_route=announce_600_mib)


def _package_redirected_to_http(feed, builds, tree):
    manifest, package = feed.release(tree, builds.new_version)
    url = manifest["platforms"]["linux-x86_64"]["url"]
    plain = "http://" + url.removeprefix("https://")

    def redirect(request, exchange):
        exchange.respond(302, headers={"Location": plain})

    feed.serve(manifest, package_route=redirect)


def _older_release_replayed(feed, builds, tree):
    """A genuinely signed older release served as the newer version: what whoever controls the update
    host can do, since the manifest's version is not signed."""
    old_tree = install_tree(builds.old, feed.workspace / "replayed/quorbit", "replayed")
    manifest, package = feed.release(old_tree, builds.old_version)
    manifest["version"] = builds.new_version
    feed.serve(manifest, package)


def _older_release_renamed(feed, builds, tree):
    old_tree = install_tree(builds.old, feed.workspace / "renamed/quorbit", "renamed")
    old_manifest, package = feed.release(old_tree, builds.old_version)
    new_manifest, _ = feed.release(tree, builds.new_version)
    new_manifest["platforms"]["linux-x86_64"]["signature"] = old_manifest["platforms"]["linux-x86_64"]["signature"]
    feed.serve(new_manifest, package)


def _other_platform(feed, builds, tree):
    """Another machine's genuinely signed package of the same version, served under this machine's
    entry: its program could never start here."""
    other = install_tree(builds.new, feed.workspace / "aarch64/quorbit", "aarch64")
    as_program_of_another_machine(other / PROGRAM)
    manifest, package = feed.release(other, builds.new_version)
    manifest["platforms"] = {"linux-x86_64": manifest["platforms"]["linux-aarch64"]}
    feed.serve(manifest, package)


def _production_channel(feed, builds, tree):
    """The production channel's genuinely signed package (one key may sign both) offered to beta."""
    manifest, package = feed.release(tree, builds.new_version, base_url=PRODUCTION_FEED)
    feed.serve(manifest, package)


REFUSED_DOWNLOADS = {
    "tampered": (_tampered, "the signature does not match the package"),
    "signed by another key": (_other_key, "not by the update key"),
    "legacy signature": (_legacy, "legacy"),
    "truncated": (_truncated, "the signature does not match the package"),
    "oversized": (_oversized, "larger than the limit of 536870912 bytes"),
    "redirected to http": (_package_redirected_to_http, "http"),
    "older release replayed": (_older_release_replayed, "an older release replayed"),
    "older release under the new file name": (_older_release_renamed, "does not name version"),
    "another machine's package": (_other_platform,
                                  "is built for beta-linux-aarch64, not for this build's beta-linux-x86_64"),
    "the production channel's package": (_production_channel,
                                         "is built for prod-linux-x86_64, not for this build's beta-linux-x86_64"),
}


@pytest.mark.parametrize("kind", REFUSED_DOWNLOADS)
def test_a_refused_download_gives_the_failed_line_and_changes_nothing(kind, feed, admin, builds, installed,
                                                                     new_tree, launch_app):
    prepare, reason = REFUSED_DOWNLOADS[kind]
    prepare(feed, builds, new_tree)
    before = read_tree(installed)
    app = launch_app()
    [main] = app.wait_for_windows()
    line = app.wait_for_stderr(f"[Quorbit Desktop] update {builds.new_version} download failed: ", FIRST_CHECK)
    assert reason in line
    assert not [line for line in app.stdout.items() if "downloaded" in line]
    quit_app(app)
    assert not [line for line in app.stdout.items() if "installing" in line]
    assert read_tree(installed) == before
    assert not [request for request in admin.requests.items() if request.scheme == "http"]


def test_a_manifest_redirected_to_http_fails_the_check(feed, admin, builds, new_tree, launch_app):
    feed.publish(new_tree, builds.new_version)
    admin.add_page(UPDATE_HOST, MANIFEST_PATH, status=302,
                   headers={"Location": f"http://{UPDATE_HOST}{MANIFEST_PATH}"})
    app = launch_app()
    app.wait_for_stderr("[Quorbit Desktop] update check failed: ", FIRST_CHECK)
    assert not [request for request in admin.requests.items() if request.scheme == "http"]


def _member(name: str, data: bytes | None = None, kind=tarfile.REGTYPE, target: str = "", mode: int = 0o755):
    info = tarfile.TarInfo(name)
    info.type, info.linkname, info.mode = kind, target, mode
    info.size = len(data) if data is not None else 0
    return info, data


def _declared_size(name: str, size: int):
    """A header that announces `size` bytes; the package ends before any of them."""
    info = tarfile.TarInfo(name)
    info.size = size
    return info, None


def _unsafe_entries(kind: str) -> list:
    if kind == "../ in a path":
        return [_member("../escaped", b"escaped")]
    if kind == "absolute path":
        return [_member("/tmp/escaped", b"escaped")]
    if kind == "link leading outside":
        return [_member("lib", kind=tarfile.SYMTYPE, target="../../.."), _member("lib/escaped", b"x")]
    if kind == "chain of links climbing out":
        # Each link alone seems to stay inside; followed, z is the install folder's parent.
        return [_member("x", kind=tarfile.DIRTYPE), _member("x/y", kind=tarfile.SYMTYPE, target=".."),
                _member("z", kind=tarfile.SYMTYPE, target="x/y/..")]
    if kind == "more than 100,000 entries":
        return [_member(f"many/{i}", kind=tarfile.DIRTYPE) for i in range(100_000)]
    if kind == "more than 2 GiB":
        return [_declared_size("huge", 3 << 30)]
    if kind == "a program for another machine":
        return []
    raise AssertionError(kind)


UNSAFE_PACKAGES = {
    "../ in a path": "leads outside the tree",
    "absolute path": "leads outside the tree",
    "link leading outside": "links outside the tree",
    "chain of links climbing out": "the package entry \"z\" links outside the tree, to x/y/..",
    "more than 100,000 entries": "the package has more than 100000 entries",
    "more than 2 GiB": "the package unpacks to more than 2147483648 bytes",
    "a program for another machine": "is a program for AArch64 (64-bit), and this machine runs x86-64 (64-bit)",
}


def _hand_made_package(program: bytes, version: str, entries: list, program_mode: int = 0o755) -> bytes:
    paths = [info.name.removeprefix("./").split("/") for info, _ in entries]
    names = {"/".join(steps[:end]) for steps in paths for end in range(1, len(steps) + 1)}
    return tarball([_member("./" + PROGRAM, program, mode=program_mode), marker_member(version, [PROGRAM, *names]),
                    *entries])


@pytest.mark.parametrize("kind", UNSAFE_PACKAGES)
def test_an_unsafe_tarball_is_refused_and_the_old_application_still_starts(kind, feed, builds, installed,
                                                                          new_tree, launch_app):
    if kind == "a program for another machine":
        as_program_of_another_machine(new_tree / PROGRAM)
    program = (new_tree / PROGRAM).read_bytes()
    feed.serve_signed(builds.new_version, _hand_made_package(program, builds.new_version, _unsafe_entries(kind)))
    before = read_tree(installed)

    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {builds.new_version} downloaded", FIRST_CHECK)
    restart_now(restart_prompt(app, main))
    line = app.wait_for_stderr("[Quorbit Desktop] update install failed: ")
    assert UNSAFE_PACKAGES[kind] in line
    assert app.is_running()
    quit_app(app)
    assert f"[Quorbit Desktop] installing {builds.new_version} on quit" in app.stdout.items()
    assert read_tree(installed) == before
    assert not Path("/tmp/escaped").exists() and not (installed.parent / "escaped").exists()
    assert sorted(os.listdir(installed.parent)) == ["quorbit"]

    again = launch_app()
    again.wait_for_windows()


def test_installed_files_may_be_written_by_their_owner_alone(feed, builds, installed, new_tree, launch_app):
    program = (new_tree / PROGRAM).read_bytes()
    entries = [_member("lib", kind=tarfile.DIRTYPE, mode=0o777), _member("lib/data", b"d", mode=0o666),
               _member("lib/tool", b"t", mode=0o777), _member("lib/private", b"p", mode=0o600),
               _member(MODULE, (new_tree / MODULE).read_bytes(), mode=0o777)]
    feed.serve_signed(builds.new_version, _hand_made_package(program, builds.new_version, entries, program_mode=0o777))

    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {builds.new_version} downloaded", FIRST_CHECK)
    restart_now(restart_prompt(app, main))
    app.wait_for_stdout(f"[Quorbit Desktop] installing {builds.new_version} and restarting")
    wait_until(lambda: (installed / "lib/tool").exists(), what="the package installed")
    modes = {name: (installed / name).stat().st_mode & 0o7777
             for name in (PROGRAM, "lib", "lib/data", "lib/tool", "lib/private", MODULE, MARKER)}
    assert modes == {PROGRAM: 0o755, "lib": 0o755, "lib/data": 0o644, "lib/tool": 0o755, "lib/private": 0o644,
                     MODULE: 0o755, MARKER: 0o644}
    app.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)


def test_a_folder_made_read_only_after_start_keeps_the_update_for_the_next_quit(
        feed, builds, installed, new_tree, launch_app):
    feed.publish(new_tree, builds.new_version)
    before = read_tree(installed)
    app = launch_app()
    [main] = app.wait_for_windows()  # the folder passed the start's check
    # Root writes anywhere, except on a read-only mount.
    apps = installed.parent
    subprocess.run(["mount", "--bind", apps, apps], check=True)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", apps], check=True)
        app.wait_for_stdout(f"[Quorbit Desktop] update {builds.new_version} downloaded", FIRST_CHECK)
        restart_now(restart_prompt(app, main))
        line = app.wait_for_stderr("[Quorbit Desktop] update install failed: ")
        assert "Read-only file system" in line
        assert app.is_running()
        quit_app(app)
        assert f"[Quorbit Desktop] installing {builds.new_version} on quit" in app.stdout.items()
        assert any("update install on quit failed: " in line for line in app.stderr.items())
    finally:
        subprocess.run(["umount", apps], check=True)
    assert read_tree(installed) == before


FOLDERS_NEVER_UPDATED = {
    "shared with another program": f"holds no {MARKER}, so it was not unpacked from a release package",
    "a package's folder another program moved into": 'holds "neighbour", which its package did not bring',
    "a user's file inside the package's share/":
        f'holds "share/{PROGRAM}/notes.txt", which its package did not bring',
    "a package's folder on a read-only mount": "this user cannot write it: Read-only file system",
    "a bind-mounted package's folder": "it is a mount point (or a bind mount), which cannot be swapped",
    "a package's folder whose updater module was removed":
        f"its updater module {MODULE} cannot be opened: No such file or directory",
    "a FIFO in place of the updater module": f"its updater module {MODULE} is not a plain file",
    "a link in place of the updater module": f"its updater module {MODULE} is a link, not a plain file",
    "a device in place of the updater module": f"its updater module {MODULE} is not a plain file",
    "a file that is no updater module in its place":
        f"its updater module {MODULE} carries no build id, so it may be another program's",
    "the updater module of another build of the same version":
        f"its updater module {MODULE} was built with another program (build ",
    "a parent that other users may write, sticky": "may be written by other users (mode 1777), who could put their "
                                                   "own files or links where an installation works",
    "a parent that its group may write": "may be written by other users (mode 0775)",
    "a runtime folder that other users may enter":
        "no runtime folder of this user's alone (XDG_RUNTIME_DIR) holds the installation lock: ",
    "another user's runtime folder": "belongs to another user",
}


def _retag_module(module: Path, built_as: str, version: str) -> None:
    """Rewrites the version tag of an updater module (same length only): it then says the version it
    is not, while its build stays its own."""
    tag, retag = (f"quorbit-updater version {v}\0".encode() for v in (built_as, version))
    data = module.read_bytes()
    assert len(tag) == len(retag) and data.count(tag) == 1
    module.write_bytes(data.replace(tag, retag))


@pytest.mark.parametrize("kind", FOLDERS_NEVER_UPDATED)
def test_a_folder_that_is_not_a_writable_package_folder_of_its_own_turns_updates_off_before_any_download(
        kind, feed, admin, builds, installed, new_tree, launch_app, user_environment, work):
    if kind == "shared with another program":
        remove(installed)
        install_tree(builds.old, installed, "old")  # a build copied in, not a release package unpacked
    read_only = kind.endswith("read-only mount")
    bind_mounted = kind.startswith("a bind-mounted")
    if kind == "a package's folder another program moved into":
        (installed / "neighbour").write_text("another program")
    if kind == "a user's file inside the package's share/":
        (installed / "share" / PROGRAM / "notes.txt").write_text("the user's own")
    if kind.endswith("updater module was removed"):
        (installed / MODULE).unlink()
    if kind.endswith("in place of the updater module"):
        (work / MODULE).write_bytes((installed / MODULE).read_bytes())
        (installed / MODULE).unlink()
        if "FIFO" in kind:
            os.mkfifo(installed / MODULE)  # no writer ever comes: opening it to read would wait for good
        elif "device" in kind:
            os.mknod(installed / MODULE, 0o644 | stat.S_IFCHR, os.makedev(5, 0))  # a terminal: /dev/tty
        else:
            (installed / MODULE).symlink_to(work / MODULE)  # the same build's module, elsewhere
    if kind == "a file that is no updater module in its place":
        (installed / MODULE).write_bytes(b"not a shared object")
    if kind.endswith("another build of the same version"):
        (installed / MODULE).unlink()
        subprocess.run(["strip", "--strip-debug", "-o", installed / MODULE, builds.new.parent / MODULE], check=True)
        _retag_module(installed / MODULE, builds.new_version, builds.old_version)
    if kind.startswith("a parent that"):
        installed.parent.chmod(0o1777 if "sticky" in kind else 0o775)
    runtime = Path(user_environment["XDG_RUNTIME_DIR"])
    if kind == "a runtime folder that other users may enter":
        runtime.chmod(0o755)
    if kind == "another user's runtime folder":
        os.chown(runtime, 65534, 65534)  # nobody's; root may still use it for the display and the bus
    before = read_tree(installed)
    feed.publish(new_tree, builds.new_version)
    if read_only:
        subprocess.run(["mount", "--bind", installed.parent, installed.parent], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", installed.parent], check=True)
    if bind_mounted:
        subprocess.run(["mount", "--bind", installed, installed], check=True)
    try:
        started = time.monotonic()
        app = launch_app()
        line = app.wait_for_stderr(f"[Quorbit Desktop] updates off: cannot update {installed}: ")
        assert FOLDERS_NEVER_UPDATED[kind] in line
        # The first check would come 10 seconds after the start: past it, nothing was asked of the
        # update host.
        app.wait_for_windows()
        time.sleep(max(0.0, started + 15 - time.monotonic()))
        assert not [request for request in admin.requests.items() if request.host == UPDATE_HOST]
        quit_app(app)
        assert no_update_output(app) == [line]
    finally:
        if read_only:
            subprocess.run(["umount", installed.parent], check=True)
        if bind_mounted:
            subprocess.run(["umount", installed], check=True)
    assert read_tree(installed) == before


def test_restart_now_stops_a_newer_download_and_a_quit_during_its_installation_restarts_then_installs_the_newer(
        feed, admin, builds, installed, work, launch_app):
    # V carries many files, so that its installation lasts while the user quits.
    older = builds.new_version
    older_tree = install_tree(builds.new, work / "older/quorbit", "older")
    (older_tree / "many").mkdir()
    for i in range(40_000):
        (older_tree / "many" / str(i)).touch()
    feed.publish(older_tree, older)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {older} downloaded", FIRST_CHECK)
    first_prompt = restart_prompt(app, main)

    # W is published; its download is held until V's installation has begun, which stops it.
    newer = older.replace(".0.0", ".1.0")
    newer_tree = install_tree(builds.new, work / "newer/quorbit", "newer")
    as_program_of_version(newer_tree / PROGRAM, builds.new_version, newer)
    manifest, package = feed.release(newer_tree, newer)
    release = threading.Event()

    def held_back(request, exchange):
        release.wait()
        exchange.respond(200, package, {"Content-Type": "application/gzip"})

    feed.serve(manifest, package_route=held_back)
    package_path = "/" + manifest["platforms"]["linux-x86_64"]["url"].split("/", 3)[3]
    admin.wait_for_request(host=UPDATE_HOST, path=package_path, timeout=CHECK_INTERVAL + 30)
    restart_now(first_prompt)
    app.wait_for_stdout(f"[Quorbit Desktop] installing {older} and restarting")
    os.kill(app.pid, signal.SIGTERM)

    def alone_and_whole(tree: Path) -> bool:
        try:
            return sorted(os.listdir(installed.parent)) == ["quorbit"] and read_tree(installed) == read_tree(tree)
        except FileNotFoundError:
            return False  # read in the middle of the swap, or of the replaced tree's removal

    # The quit waits for the older installation and then starts the program again, as its line said.
    wait_until(lambda: alone_and_whole(older_tree), timeout=120, what="the older version whole, with nothing beside it")
    since = len(admin.requests)
    release.set()
    # The stopped download was no failure: the restarted program brings it again, and a quit installs it.
    app.wait_for_stdout(f"[Quorbit Desktop] update {newer} downloaded", FIRST_CHECK + 30)
    assert admin.wait_for_request(host=UPDATE_HOST, path=package_path, since=since)
    os.kill(app.pid, signal.SIGTERM)
    app.wait_for_stdout(f"[Quorbit Desktop] installing {newer} on quit", 60)
    wait_until(lambda: alone_and_whole(newer_tree), timeout=120, what="the newer version whole, with nothing beside it")
    assert not [line for line in app.stderr.items() if "install" in line or "failed" in line]


@pytest.mark.parametrize("end", ["quit", "restart now"])
def test_an_installation_stops_a_slow_download_at_once_and_installs_the_pending_update(
        end, feed, builds, installed, work, launch_app):
    # V waits for the quit; W's package then trickles in at 100 KiB/s, for minutes.
    pending = builds.new_version
    pending_tree = install_tree(builds.new, work / "pending/quorbit", "pending")
    feed.publish(pending_tree, pending)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {pending} downloaded", FIRST_CHECK)
    prompt = restart_prompt(app, main)
    if end == "quit":
        prompt.press("Return")
        app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")

    slow = pending.replace(".0.0", ".1.0")
    slow_tree = install_tree(builds.new, work / "slow/quorbit", "slow")
    (slow_tree / "share" / PROGRAM / "padding").write_bytes(os.urandom(16 << 20))
    as_program_of_version(slow_tree / PROGRAM, builds.new_version, slow)
    manifest, package = feed.release(slow_tree, slow)
    trickle = Trickle(package)
    feed.serve(manifest, package_route=trickle)
    try:
        assert trickle.started.wait(CHECK_INTERVAL + 30), "the slow download never started"
        if end == "quit":
            quit_app(app, timeout=600)
            assert app.process.returncode == 0
            assert f"[Quorbit Desktop] installing {pending} on quit" in app.stdout.items()
        else:
            restart_now(prompt)
            app.wait_for_stdout(f"[Quorbit Desktop] installing {pending} and restarting")
            # The same process runs the installed program again.
            wait_until(lambda: read_tree(installed) == read_tree(pending_tree), 600, "the pending version installed")
        wait_until(lambda: trickle.dropped.is_set() or trickle.whole.is_set(), 600, "the slow transfer's end")
        # The quit or the restart came long before the package could have arrived.
        assert trickle.dropped.is_set() and not trickle.whole.is_set()
        assert read_tree(installed) == read_tree(pending_tree)
        assert sorted(os.listdir(installed.parent)) == ["quorbit"]
        # A stopped download is no failure: nothing on standard error, at most the line that says so.
        assert not [line for line in app.stderr.items() if "update" in line or "install" in line]
        assert set(line for line in app.stdout.items() if f"update {slow}" in line) <= {
            f"[Quorbit Desktop] update {slow} download stopped for an installation"}
    finally:
        trickle.stop.set()


def test_killed_during_installation_leaves_an_application_that_starts(feed, builds, installed, new_tree,
                                                                     launch_app):
    feed.publish(new_tree, builds.new_version)
    old = read_tree(installed)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {builds.new_version} downloaded", FIRST_CHECK)
    restart_now(restart_prompt(app, main))
    app.wait_for_stdout(f"[Quorbit Desktop] installing {builds.new_version} and restarting")
    os.kill(app.pid, signal.SIGKILL)
    app.process.wait(10)

    assert read_tree(installed) in (old, read_tree(new_tree))
    # Whatever the kill left beside the folder, and a staging folder certainly left by an earlier
    # killed run, is removed at the next start; what is not ours stays.
    (installed.parent / ".quorbit.update-Kx81Qz/lib").mkdir(parents=True)
    (installed.parent / ".quorbit-notes").write_text("not ours")
    again = launch_app()
    again.wait_for_windows()
    assert again.is_running()
    wait_until(lambda: sorted(os.listdir(installed.parent)) == [".quorbit-notes", "quorbit"], timeout=15,
               what="the staging folders removed, and nothing else")


def test_another_user_locking_the_folders_parent_holds_no_quit_up(feed, builds, installed, new_tree, work,
                                                                   launch_app):
    version = builds.new_version
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)
    restart_prompt(app, main).press("Return")
    app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")

    # Home folders are often readable by all: any user on the machine may open and lock them.
    for folder in (work, installed.parent):
        folder.chmod(0o755)
    holder = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "flock",
                               installed.parent, "sleep", "600"])
    try:
        wait_until(lambda: subprocess.run(["flock", "-n", installed.parent, "true"]).returncode != 0,
                   what="the other user's lock on the folder's parent")
        quit_app(app)
        assert app.process.returncode == 0
        assert f"[Quorbit Desktop] installing {version} on quit" in app.stdout.items()
        assert not [line for line in app.stderr.items() if "install" in line]
    finally:
        holder.kill()
        holder.wait()
    assert read_tree(installed) == read_tree(new_tree)
    again = launch_app()
    again.wait_for_windows()
    again.wait_for_stdout("[Quorbit Desktop] update check: up to date", FIRST_CHECK)


def test_a_manifest_trickling_in_fails_the_check_at_its_deadline_and_the_next_check_runs_on_schedule(
        feed, admin, launch_app):
    stop = threading.Event()

    def trickle(request, exchange):
        """Ten bytes every five seconds: never a stall, never an end."""
        exchange.send_response(200)
        exchange.send_header("Content-Type", "application/json")
        exchange.send_header("Content-Length", "100000")
        exchange.end_headers()
        try:
            while not stop.is_set():
                exchange.wfile.write(b" " * 10)
                exchange.wfile.flush()
                stop.wait(5)
        except OSError:
            pass
        exchange.close_connection = True

    admin.add_route(UPDATE_HOST, MANIFEST_PATH, trickle)
    try:
        app = launch_app()
        app.wait_for_windows()
        line = app.wait_for_stderr("[Quorbit Desktop] update check failed: ", FIRST_CHECK + 60)
        assert f"https://{UPDATE_HOST}{MANIFEST_PATH} did not arrive whole within 30 s" in line
        since = len(admin.requests.items())
        admin.wait_for_request(host=UPDATE_HOST, path=MANIFEST_PATH, since=since, timeout=CHECK_INTERVAL + 30)
        assert app.is_running()
    finally:
        stop.set()


def test_an_update_host_that_never_answers_leaves_the_windows_responsive(feed, admin, launch_app):
    release = threading.Event()

    def never_answer(request, exchange):
        release.wait()

    admin.add_route(UPDATE_HOST, MANIFEST_PATH, never_answer)
    try:
        app = launch_app()
        [main] = app.wait_for_windows()
        admin.wait_for_request(host=UPDATE_HOST, path=MANIFEST_PATH, timeout=FIRST_CHECK)
        page = admin.wait_for_page(href=f"https://{ADMIN_HOST}/admin/")
        for _ in range(3):
            assert page.run("return 6 * 7", timeout=5) == 42
            main.resize(900, 700)
            main.wait_for_size(lambda size: size == (900, 700))
            main.resize(1000, 750)
            assert main.wait_for_size(lambda size: size == (1000, 750)) == (1000, 750)
        assert not no_update_output(app)
    finally:
        release.set()


def test_the_restart_prompt_is_read_with_its_message_and_two_buttons_and_later_is_the_default(
        feed, builds, installed, new_tree, launch_app, screen_reader):
    version = builds.new_version
    feed.publish(new_tree, version)
    app = launch_app()
    [main] = app.wait_for_windows()
    app.wait_for_stdout(f"[Quorbit Desktop] update {version} downloaded", FIRST_CHECK)
    restart_prompt(app, main)

    tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(role="alert"), what="the prompt on the bus")
    [prompt] = tree.find_all(role="alert")
    assert prompt.name == "Quorbit Beta"
    # Under Wayland the dialog draws its own title bar, whose title is one more label.
    assert [label.name for label in prompt.find_all(role="label") if label.name and label.name != prompt.name] == [
        "A new version of Quorbit Beta is ready. Restart to update?"]
    buttons = {button.name: button for button in prompt.find_all(role="push button")}
    assert sorted(buttons) == ["Later", "Restart now"]
    # The default answer, which Enter gives, is the one that loses nothing; a screen reader says so.
    assert "is default" in buttons["Later"].states and "is default" not in buttons["Restart now"].states
    assert "focused" in buttons["Later"].states
    assert [action["key"].split(";")[0] for action in buttons["Restart now"].actions] == ["<Alt>r"]

    # Closed with Enter, it gives the keyboard back to the admin window's page.
    since = len(screen_reader.events)
    prompt_window = restart_prompt(app, main)
    prompt_window.press("Return")
    app.wait_for_stdout("[Quorbit Desktop] update postponed to the next quit")
    screen_reader.wait_for_event(lambda event: event["type"] == "object:state-changed:focused" and event["detail1"]
                                 and event["source"]["role"] in ("filler", "scroll pane", "document web"),
                                 since=since)
    assert main.has_focus


TREES_THE_PROGRAM_REFUSES = {
    "a program that is a link": f"the package holds no executable {PROGRAM}",
    "a program only its group may run": f"the package holds no executable {PROGRAM}",
    # Resolved on the release machine's disk it stays inside, since the tree's folder is "quorbit".
    "a link inside only while the tree keeps its folder's name":
        'the package entry "share/current" links outside the tree, to ../../quorbit/tree-name',
}


@pytest.mark.parametrize("kind", TREES_THE_PROGRAM_REFUSES)
def test_the_release_tool_refuses_with_the_programs_own_reason_a_tree_the_program_would_refuse(kind, builds,
                                                                                                work):
    tree = install_tree(builds.new, work / "release/quorbit", "release")
    if kind == "a program that is a link":
        (tree / PROGRAM).rename(tree / "program")
        (tree / PROGRAM).symlink_to("program")
    if kind == "a program only its group may run":
        (tree / PROGRAM).chmod(0o654)
    if kind.startswith("a link inside"):
        (tree / "share" / "current").symlink_to("../../quorbit/tree-name")
    out = work / "out"
    result = subprocess.run([RELEASE_TOOL, "--tree", tree, "--version", builds.new_version, "--secret-key",
                             builds.keys.secret, "--base-url", FEED, "--out", out, "--checker", builds.checker],
                            capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stderr == (f"quorbit-release: the program would refuse {release_name(builds.new_version)}: "
                             f"{TREES_THE_PROGRAM_REFUSES[kind]}\n")
    assert not list(out.iterdir()), "a package or signature was left to publish"


def test_the_release_tool_refuses_a_program_built_as_another_version(builds, work):
    def release(tree: Path, version: str) -> subprocess.CompletedProcess:
        return subprocess.run([RELEASE_TOOL, "--tree", tree, "--version", version, "--secret-key", builds.keys.secret,
                               "--base-url", FEED, "--out", work / "out", "--checker", builds.checker],
                              capture_output=True, text=True)

    tree = install_tree(builds.old, work / "unbumped/quorbit", "unbumped")
    bumped = builds.new_version
    assert release(tree, bumped).stderr == (f"quorbit-release: {tree / PROGRAM} is version {builds.old_version}, not "
                                            f"{bumped}: set the version in CMakeLists.txt and build again\n")
    # Another program altogether carries no version to compare.
    (tree / PROGRAM).write_bytes(Path("/usr/bin/true").read_bytes())
    assert release(tree, bumped).stderr.startswith(
        f"quorbit-release: {tree / PROGRAM} carries no version (.quorbit_version section)")
    assert not (work / "out").exists()


def test_the_release_tool_refuses_a_tree_without_the_updater_module_of_its_version(builds, work):
    def release(tree: Path) -> subprocess.CompletedProcess:
        return subprocess.run([RELEASE_TOOL, "--tree", tree, "--version", builds.new_version, "--secret-key",
                               builds.keys.secret, "--base-url", FEED, "--out", work / "out", "--checker",
                               builds.checker], capture_output=True, text=True)

    tree = install_tree(builds.new, work / "release/quorbit", "release")
    (tree / MODULE).unlink()
    assert release(tree).stderr == (f"quorbit-release: {tree} holds no {MODULE} beside {PROGRAM}: the program "
                                    "could never update again; build the quorbit-updater target and put it in "
                                    "the tree\n")
    # The older build's module: the newer program would refuse to load it.
    subprocess.run(["strip", "--strip-debug", "-o", tree / MODULE, builds.old.parent / MODULE], check=True)
    assert release(tree).stderr == (f"quorbit-release: {tree / MODULE} is version {builds.old_version}, not "
                                    f"{builds.new_version}: the program would refuse to load it\n")
    # The module of another build of the same version: the program would refuse it as well.
    _retag_module(tree / MODULE, builds.old_version, builds.new_version)
    assert release(tree).stderr.startswith(f"quorbit-release: {tree / MODULE} was not built with {tree / PROGRAM} "
                                           "(build ")
    (tree / MODULE).write_bytes(b"not a module")
    assert release(tree).stderr.startswith(f"quorbit-release: {tree / MODULE} carries no version")
    assert not (work / "out").exists()
