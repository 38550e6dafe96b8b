"""The admin page script: the frozen globals it gives admin pages and no other page, and the new
admin windows that the new-window key and modified clicks on admin links open."""

import pytest

from harness.admin.content import html_page
from harness.admin.fixture_pages import full_window_link, serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.bridge import window_label
from harness.gesture import run_on_click

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)
APP_CONFIG = {"appEnv": "beta", "isNativeApp": True, "onlineUrl": START, "platform": "windows"}

FROZEN_GLOBALS = """
"use strict";
const seen = {};
for (const name of ["QUORBIT_APP_CONFIG", "QuorbitDesktop"]) {
  const value = window[name];
  const descriptor = Object.getOwnPropertyDescriptor(window, name);
  const attempts = [
    () => { window[name] = {}; },
    () => { delete window[name]; },
    () => { value.injected = true; },
    () => { Object.defineProperty(window, name, { value: {} }); },
  ];
  seen[name] = {
    json: JSON.stringify(value),
    frozen: Object.isFrozen(value),
    writable: descriptor.writable,
    configurable: descriptor.configurable,
    enumerable: descriptor.enumerable,
    refused: attempts.map((attempt) => {
      try { attempt(); return false; } catch (error) { return error instanceof TypeError; }
    }),
    unchanged: window[name] === value && !("injected" in value),
  };
}
return seen;
"""


def test_admin_pages_get_the_app_config_and_the_desktop_bridge_as_frozen_globals(launch_app, admin):
    admin.add_page("other.quorbit.io", "/admin/", html_page("Another admin host", ""))
    app = launch_app()
    app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    assert page.report.data["globals"] == {"QUORBIT_APP_CONFIG": APP_CONFIG,
                                           "QuorbitDesktop": ["showBrowserNotification", "showNotification"]}
    seen = page.run(FROZEN_GLOBALS)
    assert seen["QUORBIT_APP_CONFIG"]["json"] == (
        '{"appEnv":"beta","isNativeApp":true,"onlineUrl":"https://beta.quorbit.io/admin/","platform":"windows"}')
    for name, facts in seen.items():
        described = (facts["frozen"], facts["writable"], facts["configurable"], facts["enumerable"])
        assert described == (True, False, False, True), name
        assert facts["refused"] == [True] * 4 and facts["unchanged"], name

    # Another host of the admin domain is an admin page too.
    page.run("location.href = 'https://other.quorbit.io/admin/'")
    other = admin.wait_for_page(href="https://other.quorbit.io/admin/")
    assert other.report.data["globals"]["QUORBIT_APP_CONFIG"] == APP_CONFIG


def test_no_page_outside_the_admin_gets_the_globals(launch_app, admin):
    """The sign-in provider in place and in a popup, and a video frame."""
    sign_in = "https://accounts.google.com/signin/v2"
    admin.add_page(ADMIN_HOST, "/admin/", html_page(
        "Admin", '<iframe src="https://www.youtube.com/embed/abc123"></iframe>'))
    admin.add_page("www.youtube.com", "/embed/abc123", html_page("Player", "a video"))
    admin.add_page("accounts.google.com", "/signin/v2", html_page("Sign in", "sign in"))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    no_globals = {"QUORBIT_APP_CONFIG": None, "QuorbitDesktop": None}

    assert admin.wait_for_page(href="https://www.youtube.com/embed/abc123").report.data["globals"] == no_globals

    run_on_click(page, main, f"window.open({sign_in!r}, 'sign-in')")
    popup = admin.wait_for_page(href=sign_in)
    assert popup.report.data["globals"] == no_globals

    since = len(admin.reports)
    page.run(f"location.href = {sign_in!r}")
    in_place = admin.wait_for_page(href=sign_in, since=since)
    assert in_place.report.data["globals"] == no_globals
    assert len(app.windows()) == 2


NEW_WINDOW_ACTIONS = [
    ("ctrl-click", lambda window: window.click(modifiers=("ctrl",))),
    ("shift-click", lambda window: window.click(modifiers=("shift",))),
    ("middle click", lambda window: window.click(button=2)),
]


def test_modified_clicks_on_an_admin_link_and_the_new_window_key_open_new_admin_windows_but_a_download_link_does_not(
        launch_app, admin):
    leads = "https://beta.quorbit.io/admin/leads/7"
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Links", full_window_link(leads)))
    admin.add_page(ADMIN_HOST, "/admin/leads/7", html_page("Lead 7", "lead"))
    admin.add_page(ADMIN_HOST, "/admin/leads.csv", "name\nJane\n", content_type="text/csv")
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    seen_pages = {page.id}

    def new_page(href: str):
        opened = admin.wait_for_page(lambda report: report.data["page"] not in seen_pages, href=href)
        seen_pages.add(opened.id)
        return opened

    for number, (action, act) in enumerate(NEW_WINDOW_ACTIONS, 1):
        act(main)
        windows = app.wait_for_windows(number + 1)
        assert windows[0] == main and windows[-1].title == "Quorbit Beta", action
        assert window_label(new_page(leads)) == f"main-{number}", action
        assert page.run("return location.href") == START, action

    page.run("const link = document.getElementById('link');"
             "link.href = '/admin/leads.csv'; link.setAttribute('download', 'leads.csv');")
    main.click(modifiers=("ctrl",))
    main.press("ctrl+n")
    # The key's window is the next one: the click on the download link opened none before it.
    app.wait_for_windows(5)
    assert window_label(new_page(START)) == "main-4"
    assert page.run("return location.href") == START
