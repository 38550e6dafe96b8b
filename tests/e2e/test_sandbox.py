"""Web processes run in WebKit's bubblewrap sandbox: a page process has a mount namespace of its
own and cannot see the user's files, while what pages do with files the user picks (an import,
an upload) still works. Where bubblewrap cannot work, pages still show and one line says why."""

import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness import dbus_client, processes
from harness.admin.content import html_page
from harness.admin.fixture_pages import frame, serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.gesture import run_on_click
from harness.polling import wait_until
from harness.session_manager import SessionManager

START = f"https://{ADMIN_HOST}/admin/"
NO_SANDBOX = "web pages run without the sandbox"


def web_process(app) -> int:
    return wait_until(lambda: (processes.web_processes(app.pid) or [None])[0], what="a web process")


def test_the_admin_pages_process_has_its_own_mount_namespace_without_the_users_home(
        launch_app, admin, user_environment):
    serve_plain_start_page(admin)
    secret = Path(user_environment["HOME"]) / ".ssh" / "id_ed25519"
    secret.parent.mkdir()
    secret.write_text("private key\n")
    app = launch_app()
    admin.wait_for_page(href=START)
    page_process = web_process(app)

    assert os.readlink(f"/proc/{page_process}/ns/mnt") != os.readlink(f"/proc/{app.pid}/ns/mnt")
    assert Path(f"/proc/{app.pid}/root{secret}").read_text() == "private key\n"
    assert not Path(f"/proc/{page_process}/root{secret}").exists()
    assert not any(NO_SANDBOX in line for line in app.stderr.items())


# Takes bubblewrap away from the program alone, in a mount namespace of its own inside the
# suite's: an overlay of /usr/bin without bwrap, or in its place a bwrap that fails as it does
# where the kernel gives no user namespaces.
WITHOUT_BWRAP = """
set -e
mkdir -p "$W/upper" "$W/work" "$W/bin"
mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$W/upper,workdir=$W/work" "$W/bin"
rm "$W/bin/bwrap"
mount --bind "$W/bin" /usr/bin
exec "$@"
"""
FAILING_BWRAP = """
set -e
mount --bind "$W/bwrap" /usr/bin/bwrap
exec "$@"
"""
NO_USER_NAMESPACES = ("bwrap: No permissions to create a new namespace, likely because the kernel does "
                      "not allow non-privileged user namespaces.")


FAILING = f"#!/bin/sh\necho '{NO_USER_NAMESPACES}' >&2\nexit 1\n"
# A bubblewrap that never ends (a hung file system under it, a kernel that stalls it).
HANGING = "#!/bin/sh\nexec sleep 600\n"
NO_BWRAP = [
    # setup, the bwrap put in place, WebKit's switches, the reason in the line
    ("missing", WITHOUT_BWRAP, FAILING, {}, "/usr/bin/bwrap is missing (Debian package bubblewrap)"),
    ("no user namespaces", FAILING_BWRAP, FAILING, {}, f"bubblewrap failed: {NO_USER_NAMESPACES}"),
    ("hanging", FAILING_BWRAP, HANGING, {}, "bubblewrap did not finish its trial within 2 s"),
    ("no user namespaces, forced on", FAILING_BWRAP, FAILING, {"WEBKIT_FORCE_SANDBOX": "1"},
     f"bubblewrap failed: {NO_USER_NAMESPACES}; WEBKIT_FORCE_SANDBOX=1 is ignored"),
    ("turned off with an empty value", FAILING_BWRAP, FAILING,
     {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": ""}, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"),
]


@pytest.mark.parametrize("setup, script, switches, reason", [case[1:] for case in NO_BWRAP],
                         ids=[case[0] for case in NO_BWRAP])
def test_without_a_working_bubblewrap_pages_still_show_and_one_line_says_why(
        launch_app, program, admin, tmp_path, setup, script, switches, reason):
    serve_plain_start_page(admin)
    bwrap = tmp_path / "bwrap"
    bwrap.write_text(script)
    (tmp_path / "setup.sh").write_text(setup)
    wrapper = tmp_path / "quorbit-desktop"
    wrapper.write_text(f'#!/bin/sh\nexec unshare --mount sh "$W/setup.sh" {program}\n')
    for executable in (bwrap, wrapper):
        executable.chmod(0o755)
    launch_app.program = wrapper
    launch_app.environment["W"] = str(tmp_path)
    launch_app.environment.update(switches)
    app = launch_app()

    admin.wait_for_page(href=START, timeout=20)
    app.wait_for_windows()
    assert [line for line in app.stderr.items() if NO_SANDBOX in line] == [
        f"[Quorbit Desktop] {NO_SANDBOX}, with all of the user's rights: {reason}"]
    page_process = web_process(app)
    assert os.readlink(f"/proc/{page_process}/ns/mnt") == os.readlink(f"/proc/{app.pid}/ns/mnt")
    assert app.is_running()


def test_the_switch_that_turns_the_sandbox_off_set_to_0_leaves_it_on_as_webkit_reads_it(
        launch_app, admin):
    serve_plain_start_page(admin)
    launch_app.environment["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "0"
    app = launch_app()
    admin.wait_for_page(href=START)
    page_process = web_process(app)
    assert os.readlink(f"/proc/{page_process}/ns/mnt") != os.readlink(f"/proc/{app.pid}/ns/mnt")
    assert not any(NO_SANDBOX in line for line in app.stderr.items())


def trial_proxy(pid: int) -> int | None:
    """The D-Bus proxy that the sandbox trial runs beside bubblewrap: it lives from the trial's
    start, before GTK starts, until the program collects the trial for its first window."""
    for child in processes.descendants(pid):
        try:
            name, fields = Path(f"/proc/{child}/stat").read_text().rsplit(")", 1)
        except (OSError, ValueError):
            continue
        if name.endswith("(xdg-dbus-proxy") and fields.split()[0] != "Z":
            return child
    return None


def assert_sandboxed(app) -> None:
    page_process = web_process(app)
    assert os.readlink(f"/proc/{page_process}/ns/mnt") != os.readlink(f"/proc/{app.pid}/ns/mnt")
    assert not any(NO_SANDBOX in line for line in app.stderr.items())


# The program alone (a debugger, a frozen cgroup), or with the trial's processes, as a terminal's
# Ctrl-Z and fg stop and go on with its whole process group.
@pytest.mark.parametrize("stop", [os.kill, os.killpg], ids=["the program", "its process group"])
def test_a_program_stopped_for_2_5_s_while_its_sandbox_trial_runs_still_sandboxes_its_pages(
        launch_app, admin, stop):
    serve_plain_start_page(admin)
    app = launch_app()
    # The trial's processes run for some milliseconds only: asked at once, not every 50 ms.
    deadline = time.monotonic() + 20
    while trial_proxy(app.pid) is None:
        assert time.monotonic() < deadline and app.is_running(), "the sandbox trial never ran"
        time.sleep(0.001)
    stop(app.pid, signal.SIGSTOP)  # the program leads a process group of its own here
    time.sleep(2.5)  # the stall itself
    stop(app.pid, signal.SIGCONT)
    admin.wait_for_page(href=START)
    app.wait_for_windows()
    assert_sandboxed(app)


def test_a_session_manager_that_registers_the_program_3_s_late_leaves_its_pages_sandboxed(
        launch_app, admin, session_bus):
    serve_plain_start_page(admin)
    manager = SessionManager.start(session_bus.address, delays={"RegisterClient": 3})
    try:
        app = launch_app()
        admin.wait_for_page(href=START)
        app.wait_for_windows()
        assert_sandboxed(app)
        # Registered all the same, once the answer came: a logout reaches the program. Nothing
        # tells when the program has heard the late answer, so the logout is asked until it has.
        manager.wait_for_call("RegisterClient", dbus_client.APPLICATION_ID)
        calls = len(manager.calls)

        def answered_a_logout() -> bool:
            manager.query_end()
            return any(call["method"] == "EndSessionResponse" for call in manager.calls.items()[calls:])

        wait_until(answered_a_logout, timeout=20, what="an answer to the logout")
    finally:
        launch_app.stop_all()
        manager.stop()


@pytest.mark.wayland_only("WAYLAND_DISPLAY names the compositor's socket by its path")
def test_a_wayland_display_named_by_its_path_reaches_the_sandboxed_pages(launch_app, admin, display):
    serve_plain_start_page(admin)
    socket = display.runtime_dir / display.name
    launch_app.environment["WAYLAND_DISPLAY"] = str(socket)
    app = launch_app()
    admin.wait_for_page(href=START)
    app.wait_for_windows()
    page_process = web_process(app)
    assert os.readlink(f"/proc/{page_process}/ns/mnt") != os.readlink(f"/proc/{app.pid}/ns/mnt")
    assert Path(f"/proc/{page_process}/root{socket}").exists()
    assert not any(NO_SANDBOX in line for line in app.stderr.items())
    assert app.is_running()


IMPORT_PAGE = html_page("Import leads", """
<input id="file" type="file" accept=".csv,text/csv"
       style="position:fixed;inset:0;width:100%;height:100%;font-size:40px">
<script>
document.getElementById("file").addEventListener("change", async (event) => {
  const file = event.target.files[0];
  const form = new FormData();
  form.append("leads", file);
  const response = await fetch("/admin/import", {method: "POST", body: form});
  harnessReport("import", {name: file.name, size: file.size, text: await file.text(), status: response.status});
});
</script>""")


# WebKit's own chooser closes on Return's press; its release then reaches a widget GTK has already
# taken off the screen, which GTK reports and ignores.
@pytest.mark.expected_glib_complaints(r"gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT")
def test_a_csv_the_user_picks_in_the_file_chooser_is_read_and_uploaded_by_the_sandboxed_page(
        launch_app, admin, user_environment):
    csv = "name,email\nAda Lovelace,ada@example.org\nÉmile Zola,emile@example.org\n"
    picked = Path(user_environment["HOME"]) / "Documents" / "leads.csv"
    picked.parent.mkdir()
    picked.write_text(csv)
    admin.add_page(ADMIN_HOST, "/admin/", IMPORT_PAGE)
    admin.add_page(ADMIN_HOST, "/admin/import", '{"imported": 2}', content_type="application/json")
    app = launch_app()
    admin.wait_for_page(href=START)
    [window] = app.wait_for_windows()

    window.click()
    chooser = next(w for w in app.wait_for_windows(2) if w.id != window.id)
    # A "/" typed into the folder view opens the chooser's location field with it; keys typed
    # while the field opens may be lost, so the rest of the path follows once it is there.
    # Return picks the file.
    chooser.type("/")
    time.sleep(1)
    chooser.type(str(picked).removeprefix("/"))
    chooser.press("Return")

    report = admin.wait_for_report("import", timeout=15)
    assert {key: report.data[key] for key in ("name", "size", "text", "status")} == {
        "name": "leads.csv", "size": len(csv.encode()), "text": csv, "status": 200}
    upload = admin.wait_for_request(host=ADMIN_HOST, path="/admin/import", method="POST")
    assert b'filename="leads.csv"' in upload.body
    assert csv.encode() in upload.body


# Each request races a timer: an answer that never comes reads "pending".
ASK_FOR_PERMISSIONS = """
const answer = (promise) => Promise.race([
  promise.then((value) => String(value), (error) => `refused: ${error.name || error.code || error}`),
  new Promise((resolve) => setTimeout(() => resolve("pending"), 4000))]);
return {
  location: await answer(new Promise((granted, refused) =>
    navigator.geolocation.getCurrentPosition(() => granted("granted"), refused))),
  camera: await answer(navigator.mediaDevices
    ? navigator.mediaDevices.getUserMedia({video: true, audio: true}).then(() => "granted")
    : Promise.reject({name: "no media devices"})),
  clipboard: await answer(navigator.clipboard.readText().then(() => "granted")),
  notifications: await answer(Notification.requestPermission()),
  notificationState: Notification.permission,
};
"""


def test_every_permission_request_of_a_page_a_frame_or_a_popup_is_answered_and_only_the_admin_gets_notifications(
        launch_app, admin):
    video = "https://www.youtube.com/embed/intro"
    sign_in = "https://accounts.google.com/o/oauth2/auth"
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Quorbit admin", frame(video)))
    admin.add_page("www.youtube.com", "/embed/intro", html_page("Video", ""))
    admin.add_page("accounts.google.com", "/o/oauth2/auth", html_page("Sign in", ""))
    app = launch_app()
    page = admin.wait_for_page(href=START)
    embedded = admin.wait_for_page(href=video)
    [window] = app.wait_for_windows()
    run_on_click(page, window, f"window.open({sign_in!r}, 'sign-in')")
    popup = admin.wait_for_page(href=sign_in)

    answers = {name: where.run(ASK_FOR_PERMISSIONS, timeout=20)
               for name, where in [("admin", page), ("frame", embedded), ("popup", popup)]}
    for name, answered in answers.items():
        assert "pending" not in answered.values(), (name, answered)
        assert [kind for kind, value in answered.items() if value == "granted"] == (
            ["notificationState"] if name == "admin" else []), (name, answered)
    # The admin's charts and sounds: WebGL and Web Audio work in the sandboxed process.
    assert page.run("""
        const gl = document.createElement("canvas").getContext("webgl");
        const audio = new AudioContext();
        return {webgl: gl !== null && gl.getParameter(gl.VERSION).startsWith("WebGL"),
                audio: audio.sampleRate > 0};
    """) == {"webgl": True, "audio": True}


# A font the user keeps in their own font folder, and their own fontconfig settings: the system's
# copy of the same font is rejected, so the page can draw with it only from the user's folder.
SYSTEM_FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf")
USER_FONT_CONFIG = f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><selectfont><rejectfont><glob>{SYSTEM_FONT.parent}/*</glob></rejectfont></selectfont></fontconfig>
"""
TEXT_WIDTH = """
const context = document.createElement("canvas").getContext("2d");
return Object.fromEntries(FAMILIES.map((family) => {
  context.font = `40px ${family}`;
  return [family, context.measureText("Quorbit admin 12345").width];
}));
"""


def test_the_sandboxed_page_draws_with_the_systems_and_the_users_own_fonts(launch_app, admin, user_environment):
    fonts = Path(user_environment["XDG_DATA_HOME"]) / "fonts"
    fonts.mkdir(parents=True)
    (fonts / "MySerif.ttf").write_bytes(SYSTEM_FONT.read_bytes())
    configuration = Path(user_environment["XDG_CONFIG_HOME"]) / "fontconfig" / "fonts.conf"
    configuration.parent.mkdir(parents=True)
    configuration.write_text(USER_FONT_CONFIG)
    serve_plain_start_page(admin)
    launch_app()
    page = admin.wait_for_page(href=START)

    families = ['"Nimbus Roman", monospace', '"DejaVu Serif", monospace',
                '"No Such Font", monospace', 'monospace']
    widths = page.run(f"const FAMILIES = {families!r};" + TEXT_WIDTH)
    fallback = widths["monospace"]
    assert widths['"No Such Font", monospace'] == fallback
    assert widths['"Nimbus Roman", monospace'] != fallback, "a system font is missing"
    assert widths['"DejaVu Serif", monospace'] != fallback, "the user's own font is missing"


def red_pixels(display, path: Path) -> int:
    display.screenshot(path)
    counted = subprocess.run(["convert", str(path), "-fuzz", "30%", "-fill", "black", "+opaque", "#ff0000",
                              "-fill", "white", "-opaque", "#ff0000", "-format", "%[fx:round(mean*w*h)]", "info:"],
                             check=True, capture_output=True, text=True).stdout
    return int(counted)


def test_misspelled_words_typed_into_the_sandboxed_page_are_underlined(launch_app, admin, display, tmp_path):
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Notes", (
        '<textarea id="notes" spellcheck="true" autofocus '
        'style="position:fixed;inset:0;width:100%;height:100%;font-size:40px;color:#000;background:#fff">'
        '</textarea>')))
    launch_app.environment["LANG"] = "en_US.UTF-8"
    app = launch_app()
    page = admin.wait_for_page(href=START)
    [window] = app.wait_for_windows()
    window.click()

    window.type("The admin sends a notification ")
    wait_until(lambda: page.run("return notes.value").endswith("notification "), what="the words to arrive")
    assert red_pixels(display, tmp_path / "spelled.png") == 0
    window.type("wiht a mistaek ")
    wait_until(lambda: red_pixels(display, tmp_path / "misspelled.png") > 20,
               what="the misspelled words to be underlined")


# GTK's print dialog looks for printers on the system bus, which the suite does not run.
@pytest.mark.expected_glib_complaints("Couldn't connect to D-Bus system bus")
def test_a_page_printed_through_the_print_dialog_reaches_its_file(launch_app, admin, user_environment):
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Invoice", "<h1>Invoice 4711</h1>" + "<p>Line</p>" * 80))
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.press("ctrl+p")
    dialog = next(w for w in app.wait_for_windows(2) if w.id != main.id)
    wait_until(lambda: dialog.title == "Print", what="the print dialog's title")
    # With no print server, "Print to File" is the one printer: pick it and print, which writes
    # output.pdf into the home folder.
    dialog.press("Down")
    dialog.press("Return")

    printed = Path(user_environment["HOME"]) / "output.pdf"
    wait_until(lambda: printed.exists() and printed.read_bytes().rstrip().endswith(b"%%EOF"),
               timeout=20, what="the printed file")
    content = printed.read_bytes()
    assert content.startswith(b"%PDF-")
    assert content.count(b"/Type /Page\n") + content.count(b"/Type /Page ") + content.count(b"/Type/Page\n") >= 2
    assert not [line for line in app.stderr.items() if "print" in line]


def test_the_pages_context_menu_offers_no_inspect_element(launch_app, admin):
    serve_plain_start_page(admin)
    app = launch_app()
    admin.wait_for_page(href=START)
    [window] = app.wait_for_windows()
    loads = len(admin.reports)

    # The menu's last item is taken with the keyboard: with developer extras on, WebKit puts
    # "Inspect Element" there, below "Reload".
    window.click(button=3)
    time.sleep(1)
    window.press("Up")
    window.press("Return")
    admin.wait_for_page(href=START, since=loads)
