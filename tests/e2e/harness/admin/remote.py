"""Scripts that a test runs in the pages the program has loaded.

Every page that loads /__harness/report.js names itself with a random page id in its "loaded"
report and then asks the fixture admin for its next script, one long-held request at a time. A
script is the body of an async function; the page runs each one as soon as it arrives (so a script
that waits, on a confirm() the test answers later say, holds up no other) and posts what it
returned, or the message of what it threw, as a "result" report.

A held request can outlive its page's interest in it: a navigation that starts stops the page's
loads, even when the navigation is then cancelled and the page stays. So a script goes only to the
page's newest request, and never to one whose connection the page has closed.
"""

import itertools
import json
import select
import threading
import time
from collections import deque
from dataclasses import dataclass, field

from harness.admin.server import Exchange, Request

# How long a page's request for its next script is held when there is none; the page then asks again.
HOLD_SECONDS = 10
# How often a held request checks that the page still waits for it.
CHECK_SECONDS = 0.1


class PageScriptError(Exception):
    """What a page script threw, as the page reported it."""


@dataclass
class _Page:
    scripts: deque = field(default_factory=deque)
    newest_request: int = 0


class PageScripts:
    """The scripts waiting for each page, and the route through which pages take them."""

    def __init__(self):
        self._pages: dict[str, _Page] = {}
        self._changed = threading.Condition()
        self._calls = itertools.count(1)

    def send(self, page: str, source: str) -> int:
        """Queues `source` for the page; gives the call number its result report will carry."""
        call = next(self._calls)
        with self._changed:
            self._pages.setdefault(page, _Page()).scripts.append({"call": call, "source": source})
            self._changed.notify_all()
        return call

    def reset(self) -> None:
        """Drops every waiting script and lets the pages' held requests go."""
        with self._changed:
            for page in self._pages.values():
                page.scripts.clear()
                page.newest_request += 1
            self._changed.notify_all()

    def route(self, request: Request, exchange: Exchange) -> None:
        script = self._take(request.path.partition("page=")[2], exchange)
        try:
            if script is None:
                exchange.respond(204)
            else:
                exchange.respond(200, json.dumps(script).encode(), {"Content-Type": "application/json"})
        except OSError:
            exchange.close_connection = True

    def _take(self, page_id: str, exchange: Exchange) -> dict | None:
        deadline = time.monotonic() + HOLD_SECONDS
        with self._changed:
            page = self._pages.setdefault(page_id, _Page())
            page.newest_request += 1
            mine = page.newest_request
            while page.newest_request == mine and not _page_left(exchange):
                if page.scripts:
                    return page.scripts.popleft()
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._changed.wait(min(remaining, CHECK_SECONDS))
        exchange.close_connection = True
        return None


def _page_left(exchange: Exchange) -> bool:
    # The page sends nothing more on this connection while its request is held, so anything to
    # read is the connection closing.
    readable, _, _ = select.select([exchange.connection], [], [], 0)
    return bool(readable)
