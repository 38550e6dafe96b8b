"""The program as a screen reader meets it on the accessibility bus (read with pyatspi, as Orca
reads it) and as a user without a pointer drives it: its application and windows, the menu bar,
the admin page inside the window, the find bar, the download panel and the fault pages."""

import os
import signal
import subprocess
import tempfile
import threading
import time
from collections import Counter
from contextlib import contextmanager

import pytest

from harness import processes
from harness.admin.content import html_page
from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until
from harness.screen_reader import Node
from harness.untrusted_server import UntrustedServer

START = f"https://{ADMIN_HOST}/admin/"
# What a screen reader meets when the web view has the keyboard: the view, or the page in it.
PAGE_VIEW_ROLES = ("filler", "scroll pane", "document web")

# What a screen reader says for each item of the menu bar, and the keys it names (GTK's
# accelerator form). The editing keys are the page's own (a page's editor keeps them), shown so
# that they can be learnt from the menu.
MENU_SHORTCUTS = {
    "Quorbit Beta": {"About Quorbit Beta": "", "Quit": "<Primary>q"},
    "File": {"New Window": "<Primary>n", "Print…": "<Primary>p", "Close Window": "<Primary>w"},
    "Edit": {"Undo": "<Primary>z", "Redo": "<Primary><Shift>z", "Cut": "<Primary>x", "Copy": "<Primary>c",
             "Paste": "<Primary>v", "Select All": "<Primary>a", "Find…": "<Primary>f"},
    "View": {"Back": "<Primary>bracketleft", "Forward": "<Primary>bracketright", "Reload": "<Primary>r",
             "Zoom In": "<Primary>plus", "Zoom Out": "<Primary>minus", "Actual Size": "<Primary>0",
             "Toggle Full Screen": "F11", "Toggle Developer Tools": "<Primary><Alt>i"},
    "Window": {"Minimize": "", "Zoom": "", "Close Window": "<Primary>w"},
    "Help": {},
}

CUSTOMER_FORM = html_page("Customers", """
<header><h1>Customers</h1><nav aria-label="Sections"><a href="/admin/orders">Orders</a>
<a href="/admin/invoices">Invoices</a></nav></header>
<main><h2>New customer</h2>
<form action="/admin/customers" method="post">
  <label for="name">Customer name</label> <input id="name" name="name" required>
  <label>E-mail <input type="email" name="email"></label>
  <input type="search" name="q" aria-label="Search customers">
  <label for="plan">Plan</label> <select id="plan" name="plan"><option>Basic</option><option>Pro</option></select>
  <label><input type="checkbox" name="newsletter"> Send the newsletter</label>
  <button type="submit">Save customer</button>
</form></main>""")


def luminance(colour: str) -> float:
    channels = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(first: str, second: str) -> float:
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def text_contrast(display, node: Node) -> float:
    """The contrast of a text on the screen, as WCAG counts it: between its box's background (the
    commonest colour) and the text's own colour (the one furthest from it; anti-aliased edges lie
    in between)."""
    x, y, width, height = node.extents
    listing = display.run(["/usr/bin/import", "-window", "root", "-depth", "8", "-crop",
                           f"{width}x{height}+{x}+{y}", "txt:-"])
    colours = Counter(line.split()[2][:7] for line in listing.splitlines()[1:])
    background = colours.most_common(1)[0][0]
    return max(contrast(colour, background) for colour in colours)


def assert_in_contrast(display, *texts: Node) -> None:
    """Each text at 4.5:1 or more. Read in the X11 session only: a Wayland client knows no screen
    positions for its accessible objects, and the colours are the same in both sessions."""
    if display.kind != "x11":
        return
    for text in texts:
        assert text_contrast(display, text) >= 4.5, text


def menu_item_keys(menu_bar: Node) -> dict[str, dict[str, str]]:
    """Each menu's items with the accelerator of their key binding ("mnemonic;sequence;accelerator")."""
    return {menu.name: {item.name: (item.actions[0]["key"].split(";")[-1] if item.actions else "")
                        for item in menu.children if item.role == "menu item"}
            for menu in menu_bar.children if menu.role == "menu"}


def test_the_application_is_listed_under_the_product_name_with_each_window_named_by_its_title(
        launch_app, admin, screen_reader):
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    main.press("ctrl+n")
    app.wait_for_windows(2)

    assert [(listed.name, listed.pid) for listed in screen_reader.applications()
            if listed.pid == app.pid] == [("Quorbit Beta", app.pid)]
    tree = screen_reader.wait_for(app.pid, lambda tree: len(tree.children) == 2 and all(
        frame.find(role="document web") for frame in tree.children), what="two windows with their pages")
    assert [(frame.role, frame.name) for frame in tree.children] == [("frame", "Quorbit Beta")] * 2
    for frame in tree.children:
        assert frame.find(role="menu bar") is not None
        assert frame.find(role="document web").name == "Quorbit admin"


def test_the_menu_bar_names_every_item_with_its_keys_and_f10_the_arrows_and_enter_drive_it(
        launch_app, admin, screen_reader):
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)

    tree = screen_reader.application(app.pid)
    [menu_bar] = tree.find_all(role="menu bar")
    assert menu_item_keys(menu_bar) == MENU_SHORTCUTS

    # F10 opens the first menu; Right goes to File, Down to its first item, Enter runs it.
    since = len(screen_reader.events)
    main.press("F10")
    screen_reader.wait_for_event(lambda event: event["source"]["name"] == "Quorbit Beta" and
                                 event["source"]["role"] == "menu" and event["detail1"] == 1, since=since)
    main.press("Right")
    screen_reader.wait_for_event(lambda event: event["source"]["name"] == "File" and event["detail1"] == 1,
                                 since=since)
    main.press("Down")
    screen_reader.wait_for_event(lambda event: event["source"]["name"] == "New Window" and
                                 event["source"]["role"] == "menu item" and event["detail1"] == 1, since=since)
    main.press("Return")
    app.wait_for_windows(2)


def test_the_admin_page_is_read_inside_its_window_with_headings_links_and_labelled_fields(
        launch_app, admin, screen_reader):
    admin.add_page(ADMIN_HOST, "/admin/", CUSTOMER_FORM)
    app = launch_app()
    app.wait_for_windows()
    admin.wait_for_page(href=START)

    tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(role="push button", name="Save customer"),
                                  what="the page's form")
    [frame] = tree.children
    document = frame.find(role="document web")
    assert document.name == "Customers"
    assert [(heading.name, heading.attributes.get("level")) for heading in document.find_all(role="heading")] == [
        ("Customers", "1"), ("New customer", "2")]
    assert [link.name for link in document.find_all(role="link")] == ["Orders", "Invoices"]
    assert document.find(name="Sections") is not None  # the named navigation landmark
    fields = {(node.role, node.name) for node in document.walk()
              if node.role in ("entry", "combo box", "check box", "push button")}
    assert fields == {("entry", "Customer name"), ("entry", "E-mail"), ("entry", "Search customers"),
                      ("combo box", "Plan"), ("check box", "Send the newsletter"), ("push button", "Save customer")}
    assert "required" in document.find(role="entry", name="Customer name").states


def test_the_find_bar_has_a_named_field_says_the_match_count_and_escape_gives_focus_back_to_the_page(
        launch_app, admin, screen_reader):
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Fruit", "<p>apple pear Apple plum apple fig</p>"))
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)

    main.press("ctrl+f")
    tree = screen_reader.wait_for(app.pid, lambda tree: (focused := tree.focused()) and focused.role == "text",
                                  what="the find field focused")
    field = tree.focused()
    assert field.name == "Find in page"
    bar_buttons = {button.name for button in tree.find_all(role="push button")
                   if "showing" in button.states and button.name}
    assert {"Previous match", "Next match", "Close the find bar"} <= bar_buttons

    since = len(screen_reader.events)
    main.type("apple")
    said = screen_reader.wait_for_event(
        lambda event: event["type"] == "object:property-change:accessible-description"
        and event["source"]["name"] == "Find in page" and event["source"]["description"] == "3 matches",
        since=since)
    assert said["source"]["role"] == "text"
    main.type("z")
    screen_reader.wait_for_event(lambda event: event["source"]["name"] == "Find in page"
                                 and event["source"]["description"] == "No matches", since=since)

    since = len(screen_reader.events)
    main.press("Escape")
    # The page's view, which holds the document, has the keyboard again.
    screen_reader.wait_for_event(lambda event: event["type"] == "object:state-changed:focused" and event["detail1"]
                                 and event["source"]["role"] in PAGE_VIEW_ROLES, since=since)
    screen_reader.wait_for(
        app.pid, lambda tree: not [node for node in tree.find_all(name="Find in page") if "showing" in node.states],
        what="the find bar gone")


class SlowExport:
    """An export that sends a part and then waits, so that its download shows its panel."""

    def __init__(self):
        self.release = threading.Event()

    def __call__(self, request, exchange) -> None:
        exchange.send_response(200)
        exchange.send_header("Content-Type", "text/csv")
        exchange.send_header("Content-Disposition", 'attachment; filename="customers.csv"')
        exchange.send_header("Content-Length", str(1_000_000))
        exchange.end_headers()
        exchange.wfile.write(b"x" * 250_000)
        exchange.wfile.flush()
        self.release.wait()  # the test releases it, however long it takes
        exchange.close_connection = True


def gains_focus(event) -> bool:
    return event["type"] == "object:state-changed:focused" and event["detail1"]


def press_for_focus(window, reader, key: str) -> tuple[str, str]:
    """Presses the key and gives what has the keyboard once a screen reader has heard of it: the
    last object to gain it. A nameless filler (the page's document or a section) may say it has
    the focus for a moment on the way, before or after the control itself, as Orca hears it too:
    the web view taking the keyboard back from the find bar, or under sway the window getting the
    keyboard back from each wtype's new virtual keyboard. It counts only when nothing else did."""
    since = len(reader.events)
    window.press(key)
    reader.wait_for_event(gains_focus, since=since)
    time.sleep(0.5)
    gained = [event["source"] for event in reader.events.items()[since:] if gains_focus(event)]
    named = [source for source in gained if (source["role"], source["name"]) != ("filler", "")]
    source = (named or gained)[-1]
    return source["role"], source["name"]


def tab_until(window, reader, role: str, name: str, most: int = 8) -> list[tuple[str, str]]:
    """Presses Tab until the object has the keyboard; gives what had it on the way."""
    path = []
    while len(path) < most:
        path.append(press_for_focus(window, reader, "Tab"))
        if path[-1] == (role, name):
            return path
    raise AssertionError(f"Tab never reached {role} {name!r}; it went to {path}")


def test_the_download_panel_names_its_progress_keeps_its_text_in_contrast_and_its_cancel_takes_keys(
        launch_app, admin, user_environment, screen_reader):
    export = SlowExport()
    admin.add_route(ADMIN_HOST, "/admin/customers.csv", export)
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Customers", '<a href="/admin/orders">Orders</a>'))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    try:
        page.run("location.href = '/admin/customers.csv'")
        tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(role="progress bar", name="Downloading customers.csv"),
                                      what="the download panel")
        progress = tree.find(role="progress bar", name="Downloading customers.csv")
        assert_in_contrast(main.display, tree.find(role="label", name="customers.csv"),
                           tree.find(role="push button", name="Cancel the download of customers.csv"))
        assert 0 < progress.value["current"] < progress.value["maximum"] == 1
        assert tree.find(role="push button", name="Cancel the download of customers.csv") is not None

        # Tab leaves the page for the program's own bars: the panel's Cancel comes after the page's
        # link, and keeps the keyboard until Enter cancels the download.
        assert tab_until(main, screen_reader, "push button", "Cancel the download of customers.csv") == [
            ("link", "Orders"), ("push button", "Cancel the download of customers.csv")]
        main.press("Return")
        app.wait_for_stdout("download cancelled, removed")
        # With the panel gone, the keyboard is not lost: the window still has a focused object.
        tree = screen_reader.wait_for(app.pid, lambda tree: not tree.find(role="progress bar", name="Downloading customers.csv")
                                      and tree.focused() is not None, what="the panel gone, the focus kept")
    finally:
        export.release.set()


def test_a_fault_page_has_a_heading_its_text_in_contrast_and_its_button_first_in_tab_order_for_enter(
        launch_app, admin, screen_reader):
    # The crash page, after the web process ended twice within a minute.
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)
    for end in ("crashed; reloading", "crashed again within a minute"):
        for pid in processes.web_processes(app.pid):
            os.kill(pid, signal.SIGKILL)
        app.wait_for_stderr(end)
        if end.endswith("reloading"):
            admin.wait_for_page(href=START, since=len(admin.reports))

    tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(role="push button", name="Reload"),
                                  what="the crash page")
    page = tree.find(role="document web")
    assert page.name == "This page stopped working"
    assert [heading.name for heading in page.find_all(role="heading")] == ["This page stopped working"]
    assert [node.name for node in page.walk() if "focusable" in node.states and node.role != "document web"] == [
        "Reload"]

    assert_in_contrast(main.display, page.find(role="heading"), page.find(role="paragraph"),
                       page.find(role="push button"))
    assert press_for_focus(main, screen_reader, "Tab") == ("push button", "Reload")
    reports = len(admin.reports)
    main.press("Return")
    admin.wait_for_page(href=START, since=reports)


def test_the_certificate_page_has_a_heading_and_its_try_again_button_first_in_tab_order(
        launch_app, admin, screen_reader, untrusted_server):
    target = f"https://{UntrustedServer.HOST}/admin/"
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    page.run(f"location.href = {target!r};")
    app.wait_for_stderr("the server's certificate was refused")

    tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(role="heading", name="Certificate refused"),
                                  what="the certificate page")
    page = tree.find(role="document web")
    assert [heading.name for heading in page.find_all(role="heading")] == ["Certificate refused"]
    assert [node.name for node in page.walk() if "focusable" in node.states and node.role != "document web"] == [
        "Try again"]
    assert_in_contrast(main.display, page.find(role="heading"), page.find(role="paragraph"),
                       page.find(role="push button"))
    assert press_for_focus(main, screen_reader, "Tab") == ("push button", "Try again")
    # Enter tries again, and the certificate is refused again: never bypassed.
    refusals = len([line for line in app.stderr.items() if "certificate was refused" in line])
    main.press("Return")
    wait_until(lambda: len([line for line in app.stderr.items() if "certificate was refused" in line]) > refusals,
               what="a second attempt, refused again")


def test_keyboard_alone_from_launch_to_a_sent_form_and_back_never_losing_the_focus(launch_app, admin, screen_reader):
    admin.add_page(ADMIN_HOST, "/admin/", CUSTOMER_FORM)
    admin.add_page(ADMIN_HOST, "/admin/customers", html_page(
        "Saved", '<h1>Customer saved</h1><a href="/admin/">Back to customers</a>'))
    app = launch_app()
    [main] = app.wait_for_windows()
    admin.wait_for_page(href=START)

    # Tab enters the page at its first link and walks its controls in order.
    assert tab_until(main, screen_reader, "entry", "Customer name") == [
        ("link", "Orders"), ("link", "Invoices"), ("entry", "Customer name")]
    main.type("Ada Lovelace")
    # The find bar opens and closes over the form without taking its place in it.
    main.press("ctrl+f")
    main.press("Escape")
    assert tab_until(main, screen_reader, "push button", "Save customer")[-1] == ("push button", "Save customer")
    main.press("Return")
    sent = admin.wait_for_request(method="POST", path="/admin/customers")
    assert b"name=Ada+Lovelace" in sent.body
    admin.wait_for_page(href=f"https://{ADMIN_HOST}/admin/customers")

    # And back, with the keyboard still in the page.
    reports = len(admin.reports)
    main.press("ctrl+bracketleft")
    admin.wait_for_page(href=START, since=reports)
    assert press_for_focus(main, screen_reader, "Tab") == ("link", "Orders")


@contextmanager
def desktop_settings(display, settings: str):
    """The desktop's settings as a settings daemon gives them to X11 programs (XSETTINGS), on the
    test display while the block runs."""
    with tempfile.NamedTemporaryFile("w", suffix=".conf") as config:
        config.write(settings)
        config.flush()
        daemon = processes.start(["xsettingsd", "-c", config.name], env=os.environ | {"DISPLAY": display.name},
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)  # it owns the settings selection at once; nothing announces it
            assert daemon.poll() is None, "xsettingsd did not start"
            yield
        finally:
            processes.stop(daemon)


class Unanswered:
    """An admin whose server drops every connection without an answer."""

    def __call__(self, request, exchange) -> None:
        exchange.close_connection = True


@pytest.mark.x11_only("the desktop's settings come through XSETTINGS here; a Wayland desktop gives them "
                      "through its settings portal")
def test_large_text_and_high_contrast_from_the_desktop_reach_the_bars_and_the_fault_page(
        launch_app, admin, display, screen_reader):
    admin.add_route(ADMIN_HOST, "/admin/", Unanswered())
    def measure() -> tuple[int, int, float]:
        app = launch_app()
        app.wait_for_windows()
        tree = screen_reader.wait_for(app.pid, lambda tree: tree.find(role="push button", name="Try again"),
                                      what="the page saying the admin cannot be reached")
        # The suite's network has no default route, so the desktop counts as offline.
        heading = tree.find(role="heading", name="You are offline")
        menu = tree.find(role="menu", name="File")
        assert heading is not None and menu is not None, tree.outline()
        result = menu.extents[3], heading.extents[3], text_contrast(display, heading)
        app.stop()
        return result

    menu_height, heading_height, _ = measure()
    with desktop_settings(display, 'Xft/DPI 147456\nNet/ThemeName "HighContrast"\n'):
        large_menu_height, large_heading_height, heading_contrast = measure()
    figures = (menu_height, large_menu_height, heading_height, large_heading_height, heading_contrast)
    # Text 1.5 times as large: the menu bar's items (whose padding stays) and the page's heading grow.
    assert large_menu_height >= 1.2 * menu_height, figures
    assert large_heading_height >= 1.3 * heading_height, figures
    assert heading_contrast > 20, figures  # black on white
