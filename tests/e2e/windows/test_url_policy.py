"""Where a link, a frame or a request for a new window goes: loaded in place, a new admin window, a
popup of the web view, the desktop's default handler, or nowhere."""

import pytest

from harness.admin.content import html_page
from harness.admin.fixture_pages import frame, full_window_link, serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.bridge import window_label
from harness.gesture import run_on_click
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)


def serve_link_page(admin, href: str = START) -> None:
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Links", full_window_link(href)))


# Cancelled where they were clicked and handed to the default handler, as the program serialises them.
HANDED_TO_THE_DEFAULT_HANDLER = [
    f"http://{ADMIN_HOST}/admin/leads",  # the admin itself, but over http
    "https://example.org/pricing",
    "https://evilquorbit.io/admin/",  # ends in the admin domain's letters, without the dot
    "https://www.youtube.com/watch?v=abc123",  # a video host outside its embed path
    "mailto:sales@example.org?subject=Hello",
    "tel:+15551234567",
    "sms:+15551234567",
]
# Cancelled and given to nobody.
DROPPED = ["ftp://example.org/price-list.txt", "about:config"]


def test_links_outside_the_admin_are_cancelled_and_handed_to_the_default_handler_while_the_page_stays(
        launch_app, admin, default_handler):
    serve_link_page(admin)
    app = launch_app()
    [window] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    # Dropped links first: had one reached the handler, it would be there before the last handed one.
    for href in DROPPED + HANDED_TO_THE_DEFAULT_HANDLER:
        page.run(f"document.getElementById('link').href = {href!r};")
        window.click()
        if href in HANDED_TO_THE_DEFAULT_HANDLER:
            default_handler.wait_for(href)
        # The same document still answers: the page stayed where it was.
        assert page.run("return location.href") == START, href

    # An admin page that redirects to http: the redirect is a navigation like any other.
    redirected = f"http://{ADMIN_HOST}/admin/leads?moved"
    admin.add_page(ADMIN_HOST, "/admin/old-leads", status=302, headers={"Location": redirected})
    page.run("document.getElementById('link').href = '/admin/old-leads';")
    window.click()
    default_handler.wait_for(redirected)
    assert page.run("return location.href") == START

    assert default_handler.urls() == HANDED_TO_THE_DEFAULT_HANDLER + [redirected]
    reached = [(request.scheme, request.host, request.path) for request in admin.requests.items()
               if request.scheme == "http" or request.host != ADMIN_HOST]
    assert reached == []
    assert not [line for line in app.stderr.items() if "could not open" in line]
    assert app.windows() == [window]
    # The switches the program sets for itself and WebKit's processes stay out of the user's
    # browser, which may well draw with GL (the test user has neither set).
    assert not ({"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"}
                & default_handler.environment().keys())


def test_admin_links_and_video_embeds_load_in_place_while_an_outside_frame_stays_empty(
        launch_app, admin, default_handler):
    embeds = ["https://www.youtube.com/embed/abc123", "https://www.youtube-nocookie.com/embed/abc123",
              "https://player.vimeo.com/video/76979871"]
    outside = ["https://example.org/widget", "https://www.youtube.com/watch?v=abc123"]
    serve_link_page(admin, "https://other.quorbit.io/admin/media")
    admin.add_page("other.quorbit.io", "/admin/media",
                   html_page("Media", "".join(frame(src) for src in embeds + outside)))
    for src in embeds:
        host, path = src.removeprefix("https://").split("/", 1)
        admin.add_page(host, "/" + path, html_page("Player", "a video"))
    app = launch_app()
    [window] = app.wait_for_windows()
    admin.wait_for_page(href=START)

    window.click()  # a plain click on a link to another host of the admin domain
    media = admin.wait_for_page(href="https://other.quorbit.io/admin/media")
    assert media.report.data["top"]

    for src in embeds:
        assert not admin.wait_for_page(href=src).report.data["top"]
    for src in outside:
        default_handler.wait_for(src)
    assert sorted(default_handler.urls()) == sorted(outside)
    assert not [request for request in admin.requests.items()
                if request.host == "example.org" or request.path.startswith("/watch")]
    assert app.windows() == [window]


def test_a_new_window_request_for_an_admin_url_opens_the_next_admin_window_and_the_web_view_opens_nothing(
        launch_app, admin, default_handler):
    admin.add_page(ADMIN_HOST, "/admin/", html_page(
        "Links", full_window_link("https://beta.quorbit.io/admin/leads?from=link", 'target="_blank"')))
    admin.add_page(ADMIN_HOST, "/admin/leads", html_page("Leads", "leads"))
    admin.add_page(ADMIN_HOST, "/admin/reports", html_page("Reports", "reports"))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)
    assert window_label(page) == "main"

    main.click()  # a link with target=_blank
    first, second = app.wait_for_windows(2)
    assert first == main and second.title == "Quorbit Beta"
    program_user_agent = admin.wait_for_request(host=ADMIN_HOST, path="/admin/").header("User-Agent")
    request = admin.wait_for_request(host=ADMIN_HOST, path="/admin/leads")
    assert request.header("User-Agent") == program_user_agent
    leads = admin.wait_for_page(href="https://beta.quorbit.io/admin/leads?from=link")
    assert window_label(leads) == "main-1"
    assert page.run("return location.href") == START

    # window.open() yields no window to the page: the new admin window is the program's own.
    assert run_on_click(page, main, "return window.open('/admin/reports', '_blank') === null")
    assert len(app.wait_for_windows(3)) == 3
    reports = admin.wait_for_page(href="https://beta.quorbit.io/admin/reports")
    assert window_label(reports) == "main-2"

    assert run_on_click(page, main, "return window.open('https://example.org/', '_blank') === null")
    default_handler.wait_for("https://example.org/")
    assert len(app.windows()) == 3
    assert not [request for request in admin.requests.items() if request.host == "example.org"]


def test_the_sign_in_provider_opens_in_a_popup_that_is_not_an_admin_window(launch_app, admin):
    sign_in = "https://accounts.google.com/o/oauth2/auth?client_id=quorbit"
    admin.add_page("accounts.google.com", "/o/oauth2/auth", html_page("Sign in - Google Accounts", "sign in"))
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    assert run_on_click(page, main, f"return window.open({sign_in!r}, 'sign-in', 'width=500,height=600') !== null")
    first, popup = app.wait_for_windows(2)
    assert first == main
    popup_page = admin.wait_for_page(href=sign_in)
    wait_until(lambda: popup.title == "🔒 accounts.google.com — Sign in - Google Accounts", what="the popup's title")
    assert popup_page.report.data["globals"] == {"QUORBIT_APP_CONFIG": None, "QuorbitDesktop": None}
    # The opener keeps its page and its window; the popup is the page's own.
    assert page.run("return location.href") == START
