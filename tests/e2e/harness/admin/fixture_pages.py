"""Pieces of fixture pages that tests put together with content.html_page."""

import html

from harness.admin.content import html_page
from harness.admin.site import ADMIN_HOST


def full_window_link(href: str, attributes: str = "") -> str:
    """A link that covers the whole page, so that a click anywhere in the window lands on it."""
    return (f'<a id="link" href="{html.escape(href)}" {attributes} '
            f'style="position:fixed;inset:0;display:block;font-size:40px">{html.escape(href)}</a>')


def frame(src: str) -> str:
    return f'<iframe src="{html.escape(src)}" width="400" height="200"></iframe>'


def serve_plain_start_page(admin) -> None:
    """Serves the admin start page as a page with nothing on it but the harness's report script:
    no push client, no links, no side effects of its own. Tests that need more serve their own."""
    admin.add_page(ADMIN_HOST, "/admin/", html_page("Quorbit admin", "<h1>Quorbit admin</h1>"))
