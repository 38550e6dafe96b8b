"""What the fixture admin serves: fixed pages, and the harness's own files that pages load."""

from dataclasses import dataclass, field
from pathlib import Path
from typing import Mapping

from harness.admin.server import Exchange, Request

STATIC = Path(__file__).parent / "static"
HTML = "text/html; charset=utf-8"


@dataclass(frozen=True)
class Page:
    """A fixed answer: a route that responds the same way every time."""

    body: bytes = b""
    status: int = 200
    headers: Mapping[str, str] = field(default_factory=dict)

    def __call__(self, request: Request, exchange: Exchange) -> None:
        exchange.respond(self.status, self.body, self.headers)


def html_page(title: str, body: str, head: str = "") -> str:
    """A page that loads the report script, so it reports "loaded" like the admin page."""
    return (
        f'<!DOCTYPE html><html><head><meta charset="utf-8"><title>{title}</title>'
        f'<script src="/__harness/report.js"></script>{head}</head><body>{body}</body></html>'
    )


def static_page(name: str, content_type: str) -> Page:
    return Page((STATIC / name).read_bytes(), headers={"Content-Type": content_type})


NOT_FOUND = Page(html_page("Not found", "<h1>Not found</h1>").encode(), 404, {"Content-Type": HTML})
