"""The menu bar: its items where users look for them, and the accelerators that reach the window's
page even while the page has the keyboard."""

import pytest

from harness import dbus_client
from harness.admin.content import html_page
from harness.admin.site import ADMIN_HOST
from harness.bridge import window_label
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"
SECOND = f"https://{ADMIN_HOST}/admin/second"

# A page that keeps the keyboard: a focused text field whose key handler stops every key, as a
# rich editor or a page's own shortcuts would.
GREEDY = '<input id="field" autofocus style="width:90%"><script>' \
    'addEventListener("keydown", e => { e.preventDefault(); e.stopPropagation(); }, true);</script>'

HISTORY_OBJECT = """<script>
window.qrbDesktopHistory = {
  back: () => harnessReport("history", {call: "back"}),
  forward: () => harnessReport("history", {call: "forward"}),
  reload: () => harnessReport("history", {call: "reload"}),
};
</script>"""

EXPECTED_MENU_BAR = [
    {"label": "Quorbit Beta", "submenu": [
        {"label": "About Quorbit Beta", "action": "app.about"},
        {"separator": True},
        {"label": "Quit", "action": "app.quit"}]},
    {"label": "File", "submenu": [
        {"label": "New Window", "action": "app.new-window"},
        {"separator": True},
        {"label": "Print…", "action": "win.print"},
        {"separator": True},
        {"label": "Close Window", "action": "win.close"}]},
    {"label": "Edit", "submenu": [
        {"label": "Undo", "action": "win.undo"},
        {"label": "Redo", "action": "win.redo"},
        {"separator": True},
        {"label": "Cut", "action": "win.cut"},
        {"label": "Copy", "action": "win.copy"},
        {"label": "Paste", "action": "win.paste"},
        {"label": "Select All", "action": "win.select-all"},
        {"separator": True},
        {"label": "Find…", "action": "win.find"}]},
    {"label": "View", "submenu": [
        {"label": "Back", "action": "app.history-back"},
        {"label": "Forward", "action": "app.history-forward"},
        {"label": "Reload", "action": "app.history-reload"},
        {"separator": True},
        {"label": "Zoom In", "action": "win.zoom-in"},
        {"label": "Zoom Out", "action": "win.zoom-out"},
        {"label": "Actual Size", "action": "win.actual-size"},
        {"separator": True},
        {"label": "Toggle Full Screen", "action": "win.toggle-fullscreen"},
        {"separator": True},
        {"label": "Toggle Developer Tools", "action": "app.toggle-devtools"}]},
    {"label": "Window", "submenu": [
        {"label": "Minimize", "action": "win.minimize"},
        {"label": "Zoom", "action": "win.zoom"},
        {"separator": True},
        {"label": "Close Window", "action": "win.close"}]},
    {"label": "Help", "submenu": []},
]


@pytest.fixture
def bus(session_bus):
    return dbus_client.connect(session_bus.address)


def two_pages(admin, extra: str = "") -> None:
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Start", f'<a id="next" href="{SECOND}">next</a>{GREEDY}{extra}'))
    admin.add_page(ADMIN_HOST, "/admin/second", html_page("Second", f"{GREEDY}{extra}"))


def test_the_menu_bar_holds_the_standard_menus_with_the_programs_items_in_file_and_view(app, admin, bus):
    app.wait_for_windows()
    admin.wait_for_report("loaded")
    assert dbus_client.menu_bar(bus) == EXPECTED_MENU_BAR
    actions = set(dbus_client.action_names(bus))
    assert {"new-window", "history-back", "history-forward", "history-reload", "toggle-devtools",
            "about", "quit"} <= actions


def test_every_admin_window_shows_the_one_menu_bar(app, admin):
    [main] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    main.press("ctrl+n")
    second = admin.wait_for_page(lambda report: report.data["page"] != first.id, href=START)
    app.wait_for_windows(2)
    for page in (first, second):
        # The menu bar sits above the page inside the window, so the page is shorter than it.
        inner, outer = page.run("return [innerHeight, outerHeight];")
        assert 0 < inner < outer, (window_label(page), inner, outer)


def test_back_forward_and_reload_keys_drive_the_pages_own_history_while_the_page_has_the_keyboard(app, admin):
    two_pages(admin)
    [window] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    first.run("document.getElementById('next').click();")
    admin.wait_for_page(href=SECOND)

    since = len(admin.reports)
    window.press("ctrl+bracketleft")
    admin.wait_for_page(href=START, since=since)
    since = len(admin.reports)
    window.press("ctrl+bracketright")
    admin.wait_for_page(href=SECOND, since=since)
    since = len(admin.reports)
    window.press("ctrl+r")
    admin.wait_for_page(href=SECOND, since=since)


def test_the_history_keys_use_the_pages_own_history_object_when_it_has_one(app, admin):
    two_pages(admin, HISTORY_OBJECT)
    [window] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    for keys, call in (("ctrl+bracketleft", "back"), ("ctrl+bracketright", "forward"), ("ctrl+r", "reload")):
        since = len(admin.reports)
        window.press(keys)
        admin.wait_for_report("history", lambda report, call=call: report.data["call"] == call, since=since)
    assert [r.data["href"] for r in admin.reports.items() if r.kind == "loaded"] == [START]


def test_the_developer_tools_key_opens_the_inspector_and_closes_it_again(app, admin):
    two_pages(admin)
    [window] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    full_height = page.run("return innerHeight;")

    # The inspector opens docked in the window: the page gets less room, then all of it back.
    window.press("ctrl+alt+i")
    wait_until(lambda: page.run("return innerHeight;") < full_height, 15, "the inspector opening")
    window.press("ctrl+alt+i")
    wait_until(lambda: page.run("return innerHeight;") == full_height, 15, "the inspector closing")


def test_the_new_window_key_opens_main_1_with_focus(app, admin):
    [main] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    main.press("ctrl+n")
    second = admin.wait_for_page(lambda report: report.data["page"] != first.id, href=START)
    windows = app.wait_for_windows(2)
    assert window_label(second) == "main-1"
    new = next(window for window in windows if window != main)
    wait_until(lambda: new.has_focus, 5, "main-1 taking focus")


def test_back_through_the_exported_actions_acts_on_the_hidden_window(app, admin, bus):
    two_pages(admin)
    [window] = app.wait_for_windows()
    first = admin.wait_for_page(href=START)
    first.run("document.getElementById('next').click();")
    admin.wait_for_page(href=SECOND)
    window.close()
    app.wait_for_windows(0)

    since = len(admin.reports)
    dbus_client.activate_action(bus, "history-back")
    admin.wait_for_page(href=START, since=since)
    assert app.windows() == []


def test_quit_from_the_menu_bar_ends_the_app_with_status_0(app, admin, bus):
    app.wait_for_windows()
    admin.wait_for_report("loaded")
    dbus_client.activate_action(bus, "quit")
    assert app.process.wait(10) == 0


@pytest.mark.x11_only("the link is clicked where the screen reader places it, which only X11 tells")
def test_the_about_boxs_website_link_opens_the_browser_without_the_programs_rendering_switches(
        default_handler, screen_reader, app, admin, bus):
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    dbus_client.activate_action(bus, "about")
    [about] = [window for window in app.wait_for_windows(2) if window != main]
    tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(name=START) and tree.find(name=START).extents,
                                  what="the website link")
    x, y, width, height = tree.find(name=START).extents
    left, top = about.origin
    about.click(x - left + width // 2, y - top + height // 2)
    default_handler.wait_for(START)
    assert not {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"} & default_handler.environment().keys()
    assert app.is_running()
