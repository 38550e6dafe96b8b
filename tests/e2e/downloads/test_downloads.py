"""Files that admin pages save: exports land in the user's download folder under safe, unused
names, a click on the completion notification opens them, and outside pages save nothing."""

import os
import signal
import stat
import threading
import time
from pathlib import Path

import pytest

from harness.admin.content import html_page
from harness.admin.site import ADMIN_HOST
from harness.gesture import run_on_click
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"
CSV = "id,name\n1,Ada\n2,Grace\n"


def download_folder(user_environment) -> Path:
    """Points the user's XDG download folder somewhere of the test's own, as xdg-user-dirs does."""
    folder = Path(user_environment["HOME"]) / "Exports"
    (Path(user_environment["XDG_CONFIG_HOME"]) / "user-dirs.dirs").write_text(
        'XDG_DOWNLOAD_DIR="$HOME/Exports"\n')
    return folder


def serve_export(admin, host: str, path: str, filename: str) -> None:
    admin.add_page(host, path, CSV, content_type="text/csv",
                   headers={"Content-Disposition": f'attachment; filename="{filename}"'})


def test_admin_exports_land_in_the_download_folder_numbered_made_safe_and_open_from_the_notification(
        launch_app, admin, user_environment, notification_server, default_handler):
    folder = download_folder(user_environment)
    serve_export(admin, ADMIN_HOST, "/admin/export.csv", "export.csv")
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    for name in ["export.csv", "export (2).csv"]:
        page.run("location.href = '/admin/export.csv'")
        app.wait_for_stdout(f"downloaded {folder / name}")
        assert (folder / name).read_text() == CSV
    # The page that asked stays; a download is not a navigation.
    assert page.run("return location.href") == START

    # A file the web view cannot show is saved even when the server does not call it an attachment.
    admin.add_page(ADMIN_HOST, "/admin/files/archive.zip", "PK", content_type="application/zip")
    page.run("location.href = '/admin/files/archive.zip'")
    app.wait_for_stdout(f"downloaded {folder / 'archive.zip'}")

    # A page-made file whose name tries to leave the folder and be a launcher.
    page.run("const link = document.createElement('a');"
             "link.href = URL.createObjectURL(new Blob(['[Desktop Entry]\\nExec=xterm\\n']));"
             "link.download = '../x.desktop'; document.body.append(link); link.click();")
    app.wait_for_stdout(f"downloaded {folder / 'x.desktop'}")
    saved = sorted(path.name for path in folder.iterdir())
    assert saved == ["archive.zip", "export (2).csv", "export.csv", "x.desktop"]
    assert not list(folder.parent.glob("x.desktop"))
    for path in folder.iterdir():
        assert not os.stat(path).st_mode & (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH), path

    shown = notification_server.wait_for_notify(lambda call: call["body"] == "Downloaded export.csv")
    notification_server.click(shown["id"])
    # GIO hands a local file over by its path.
    default_handler.wait_for(str(folder / "export.csv"))
    # Not an admin page's notification: no window is brought back or loaded for it.
    assert "notification clicked" not in "\n".join(app.stdout.items())


def test_a_download_from_a_popup_on_an_outside_host_is_refused(launch_app, admin, user_environment):
    folder = download_folder(user_environment)
    sign_in = "https://accounts.google.com/o/oauth2/auth"
    admin.add_page("accounts.google.com", "/o/oauth2/auth", html_page("Sign in", "sign in"))
    serve_export(admin, "accounts.google.com", "/payload.csv", "payload.csv")
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    assert run_on_click(page, main, f"return window.open({sign_in!r}, 'sign-in', 'width=500,height=600') !== null")
    popup = admin.wait_for_page(href=sign_in)

    popup.run("location.href = '/payload.csv'")
    line = app.wait_for_stderr("refused a download")
    assert line == ("[Quorbit Desktop] refused a download from https://accounts.google.com/o/oauth2/auth: "
                    "only admin pages may save files")
    wait_until(lambda: not folder.exists() or not any(folder.iterdir()), what="nothing saved")
    assert not folder.exists() or not list(folder.iterdir())
    assert app.is_running()


SIGN_IN_FRAME = "https://accounts.google.com/embedded"
ADMIN_FRAME = f"https://{ADMIN_HOST}/admin/embedded"
# Ways a frame starts a download, each with the asker the refusal names (None: the navigation
# policy drops it before any download starts).
FRAME_DOWNLOADS = [
    ("its own download link",
     "const link = document.createElement('a'); link.href = '/frame-file.csv';"
     "link.download = 'frame-file.csv'; document.body.append(link); link.click();",
     "https://accounts.google.com/frame-file.csv"),
    ("a blob it makes",
     "const link = document.createElement('a');"
     "link.href = URL.createObjectURL(new Blob(['id\\n1\\n'])); link.download = 'made.csv';"
     "document.body.append(link); link.click();",
     None),
    ("a form it posts",
     "const form = document.createElement('form'); form.method = 'post';"
     "form.action = '/frame-file.csv'; document.body.append(form); form.submit();",
     SIGN_IN_FRAME),
    ("navigating itself to an attachment", "location.href = '/frame-file.csv';", SIGN_IN_FRAME),
    ("navigating itself to an admin attachment without a referrer",
     "const policy = document.createElement('meta'); policy.name = 'referrer';"
     "policy.content = 'no-referrer'; document.head.append(policy);"
     f"location.href = 'https://{ADMIN_HOST}/admin/export.csv';",
     f"https://{ADMIN_HOST}/admin/export.csv"),
]


@pytest.mark.parametrize("way, script, asker", FRAME_DOWNLOADS, ids=[case[0] for case in FRAME_DOWNLOADS])
def test_a_frame_of_another_site_inside_an_admin_page_saves_nothing_whichever_way_it_asks(
        launch_app, admin, user_environment, way, script, asker):
    folder = download_folder(user_environment)
    framed = f"https://{ADMIN_HOST}/admin/framed"
    admin.add_page(ADMIN_HOST, "/admin/framed", html_page(
        "Framed", f'<iframe src="{SIGN_IN_FRAME}"></iframe><iframe src="{ADMIN_FRAME}"></iframe>'))
    admin.add_page("accounts.google.com", "/embedded", html_page("Sign in", "sign in"))
    admin.add_page(ADMIN_HOST, "/admin/embedded", html_page("Admin part", "part"))
    serve_export(admin, "accounts.google.com", "/frame-file.csv", "frame-file.csv")
    serve_export(admin, ADMIN_HOST, "/admin/export.csv", "export.csv")
    serve_export(admin, ADMIN_HOST, "/admin/part.csv", "part.csv")
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    since = len(admin.reports)
    page.run(f"location.href = {framed!r}")
    frame = admin.wait_for_page(href=SIGN_IN_FRAME, since=since)
    own_frame = admin.wait_for_page(href=ADMIN_FRAME, since=since)

    frame.run(script)
    if asker is not None:
        line = app.wait_for_stderr("refused a download")
        assert line == f"[Quorbit Desktop] refused a download from {asker}: only admin pages may save files"
    # The admin's own frame still saves, and by then the other frame's try is long decided.
    own_frame.run("location.href = '/admin/part.csv'")
    app.wait_for_stdout(f"downloaded {folder / 'part.csv'}")
    assert sorted(path.name for path in folder.iterdir()) == ["part.csv"]
    assert len([line for line in app.stderr.items() if "refused a download" in line]) == (asker is not None)
    assert app.is_running()


class BrokenExport:
    """An export whose server sends part of it, pauses (so the download shows its progress) and
    then drops the connection."""

    def __call__(self, request, exchange) -> None:
        exchange.send_response(200)
        exchange.send_header("Content-Type", "text/csv")
        exchange.send_header("Content-Disposition", 'attachment; filename="big.csv"')
        exchange.send_header("Content-Length", str(4_000_000))
        exchange.end_headers()
        exchange.wfile.write(b"x" * 200_000)
        exchange.wfile.flush()
        time.sleep(2)
        exchange.close_connection = True
        exchange.connection.close()


def test_a_download_that_breaks_off_removes_its_partial_file_and_says_so(
        launch_app, admin, user_environment, notification_server):
    folder = download_folder(user_environment)
    admin.add_route(ADMIN_HOST, "/admin/big.csv", BrokenExport())
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    page.run("location.href = '/admin/big.csv'")
    app.wait_for_stdout(f"downloading https://{ADMIN_HOST}/admin/big.csv to {folder / 'big.csv'}")
    wait_until(lambda: any(folder.iterdir()), what="the partial file")
    line = app.wait_for_stderr("download of", timeout=15)
    assert line.startswith(f"[Quorbit Desktop] download of {folder / 'big.csv'} failed, removed it: ")
    assert list(folder.iterdir()) == []
    notification_server.wait_for_notify(lambda call: call["body"] == "Download of big.csv failed")
    assert app.is_running()


class HeldExport:
    """An export whose server sends part of it, then waits until `release` is set and drops the
    connection, or sends the rest when `complete`."""

    SIZE = 4_000_000

    def __init__(self, complete: bool):
        self.complete = complete
        self.release = threading.Event()

    def __call__(self, request, exchange) -> None:
        exchange.send_response(200)
        exchange.send_header("Content-Type", "text/csv")
        exchange.send_header("Content-Disposition", 'attachment; filename="big.csv"')
        exchange.send_header("Content-Length", str(self.SIZE))
        exchange.end_headers()
        exchange.wfile.write(b"x" * 200_000)
        exchange.wfile.flush()
        self.release.wait()
        if self.complete:
            exchange.wfile.write(b"x" * (self.SIZE - 200_000))
            return
        exchange.close_connection = True
        exchange.connection.close()


@pytest.mark.parametrize("ends", ["breaks off", "completes"])
def test_a_file_another_program_saves_under_the_downloads_name_meanwhile_stays_whatever_the_download_does(
        launch_app, admin, user_environment, notification_server, ends):
    folder = download_folder(user_environment)
    export = HeldExport(complete=ends == "completes")
    admin.add_route(ADMIN_HOST, "/admin/big.csv", export)
    theirs = "the other program's report\n"
    try:
        app = launch_app()
        app.wait_for_windows()
        page = admin.wait_for_page(href=START)
        page.run("location.href = '/admin/big.csv'")
        app.wait_for_stdout(f"downloading https://{ADMIN_HOST}/admin/big.csv to {folder / 'big.csv'}")
        wait_until(lambda: any(partial.stat().st_size > 0 for partial in folder.rglob("*.wkdownload")),
                   what="the partial file")
        # Another program saves its file under that name while the download runs.
        (folder / "big.csv").write_text(theirs)
    finally:
        export.release.set()
    if ends == "breaks off":
        line = app.wait_for_stderr("download of", timeout=15)
        assert line.startswith(f"[Quorbit Desktop] download of {folder / 'big.csv'} failed, removed it: "), line
        notification_server.wait_for_notify(lambda call: call["body"] == "Download of big.csv failed")
        assert sorted(path.name for path in folder.iterdir()) == ["big.csv"]
    else:
        app.wait_for_stdout(f"downloaded {folder / 'big (2).csv'}", timeout=15)
        assert (folder / "big (2).csv").stat().st_size == HeldExport.SIZE
        assert sorted(path.name for path in folder.iterdir()) == ["big (2).csv", "big.csv"]
    assert (folder / "big.csv").read_text() == theirs
    assert app.is_running()


# WebKit's network process ends with the program, and the download with it.
QUITS_DURING_A_DOWNLOAD = {
    "ctrl+q": lambda app, window: window.press("ctrl+q"),
    "terminal closed": lambda app, window: os.killpg(app.pid, signal.SIGHUP),
}


@pytest.mark.parametrize("quit_by", QUITS_DURING_A_DOWNLOAD)
def test_a_quit_during_a_download_removes_its_hidden_folder_and_says_the_download_failed(
        launch_app, admin, user_environment, notification_server, quit_by):
    folder = download_folder(user_environment)
    export = HeldExport(complete=True)
    admin.add_route(ADMIN_HOST, "/admin/big.csv", export)
    try:
        app = launch_app()
        [main] = app.wait_for_windows()
        page = admin.wait_for_page(href=START)
        page.run("location.href = '/admin/big.csv'")
        app.wait_for_stdout(f"downloading https://{ADMIN_HOST}/admin/big.csv to {folder / 'big.csv'}")
        wait_until(lambda: any(partial.stat().st_size > 0 for partial in folder.rglob("*.wkdownload")),
                   what="the partial file")
        QUITS_DURING_A_DOWNLOAD[quit_by](app, main)
        assert app.process.wait(10) == 0
    finally:
        export.release.set()
    assert (f"[Quorbit Desktop] download of {folder / 'big.csv'} failed, removed it: "
            "the program quit before it was complete") in app.stderr.items()
    assert list(folder.iterdir()) == []


def test_names_of_245_to_255_bytes_are_cut_so_that_the_partial_file_fits_too_and_save(
        launch_app, admin, user_environment):
    folder = download_folder(user_environment)
    # WebKit writes "<name>.wkdownload" first: the name keeps 255 - 11 bytes, extension included.
    lengths = {"a": 245, "b": 250, "c": 255}
    for letter, length in lengths.items():
        serve_export(admin, ADMIN_HOST, f"/admin/{letter}.csv", letter * (length - 4) + ".csv")
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    for letter in lengths:
        page.run(f"location.href = '/admin/{letter}.csv'")
        saved = folder / (letter * 240 + ".csv")
        app.wait_for_stdout(f"downloaded {saved}")
        assert saved.read_text() == CSV
    assert sorted(len(path.name) for path in folder.iterdir()) == [244, 244, 244]
    assert not [line for line in app.stderr.items() if "download" in line]


UNUSABLE_FOLDERS = [
    ("a link to nothing", lambda folder: folder.symlink_to(folder.parent / "gone"), "is a link to nothing"),
    ("a regular file", lambda folder: folder.write_text("not a folder"), "is not a folder"),
]


@pytest.mark.parametrize("kind, make, problem", UNUSABLE_FOLDERS, ids=[case[0] for case in UNUSABLE_FOLDERS])
def test_a_download_folder_that_cannot_be_used_fails_the_download_with_a_notification(
        launch_app, admin, user_environment, notification_server, kind, make, problem):
    folder = download_folder(user_environment)
    make(folder)
    before = os.lstat(folder)
    serve_export(admin, ADMIN_HOST, "/admin/export.csv", "export.csv")
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    page.run("location.href = '/admin/export.csv'")
    line = app.wait_for_stderr("could not save")
    assert line == f"[Quorbit Desktop] could not save export.csv: the download folder {folder} {problem}"
    notification_server.wait_for_notify(lambda call: call["body"] == "Download of export.csv failed")
    after = os.lstat(folder)
    assert (after.st_ino, after.st_mode, after.st_size) == (before.st_ino, before.st_mode, before.st_size)
    assert sorted(path.name for path in folder.parent.iterdir() if "export" in path.name) == []
    assert app.is_running()
    assert page.run("return location.href") == START


def test_a_link_to_nothing_named_like_the_download_is_left_alone_and_the_file_takes_the_next_name(
        launch_app, admin, user_environment):
    folder = download_folder(user_environment)
    folder.mkdir(parents=True)
    link = folder / "report.csv"
    link.symlink_to(folder / "nowhere")
    serve_export(admin, ADMIN_HOST, "/admin/report.csv", "report.csv")
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    page.run("location.href = '/admin/report.csv'")
    app.wait_for_stdout(f"downloaded {folder / 'report (2).csv'}")
    assert (folder / "report (2).csv").read_text() == CSV
    assert link.is_symlink() and os.readlink(link) == str(folder / "nowhere")
    assert not (folder / "nowhere").exists()
    assert sorted(path.name for path in folder.iterdir()) == ["report (2).csv", "report.csv"]
