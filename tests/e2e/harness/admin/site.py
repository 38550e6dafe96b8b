"""The fixture admin that tests talk to: what it serves on which host and path, what the program
asked of it, what its pages reported, and the scripts tests run in those pages."""

import json
import threading
from dataclasses import dataclass, field
from typing import Any, Callable, Mapping

from harness.admin.content import HTML, NOT_FOUND, Page, static_page
from harness.admin.remote import PageScriptError, PageScripts
from harness.admin.server import Exchange, PlainServer, Request, Route, TlsServer, server_context
from harness.certificates import Certificates
from harness.push.pages import page_routes
from harness.push.server import PushServer
from harness.record import Record

ADMIN_HOST = "beta.quorbit.io"
ANY_HOST = "*"


@dataclass(frozen=True)
class Report:
    host: str
    data: dict[str, Any]

    @property
    def kind(self) -> str | None:
        return self.data.get("kind")


@dataclass(frozen=True)
class LoadedPage:
    """A page (or frame) that reported "loaded", and the way to run scripts in it."""

    admin: "FixtureAdmin" = field(repr=False)
    report: Report

    @property
    def id(self) -> str:
        return self.report.data["page"]

    @property
    def href(self) -> str:
        return self.report.data["href"]

    def run(self, source: str, timeout: float = 10) -> Any:
        """Runs `source`, the body of an async function, in this page; gives what it returns.
        Raises PageScriptError with the message of what it throws."""
        return self.start(source).result(timeout)

    def start(self, source: str) -> "RunningScript":
        """Starts `source` in this page without waiting for it (it may wait on the user)."""
        return self.admin.start_script(self.id, source)


@dataclass(frozen=True)
class RunningScript:
    admin: "FixtureAdmin" = field(repr=False)
    call: int
    since: int  # the number of reports before it started

    def result(self, timeout: float = 10) -> Any:
        """What the script returned; PageScriptError with the message of what it threw."""
        report = self.admin.wait_for_report("result", lambda report: report.data.get("call") == self.call,
                                            timeout=timeout, since=self.since)
        if not report.data["ok"]:
            raise PageScriptError(report.data["error"])
        return report.data.get("value")


class FixtureAdmin:
    def __init__(self, certificates: Certificates, address: tuple[str, int] = ("127.0.0.1", 443),
                 plain_address: tuple[str, int] | None = None):
        """`plain_address`, when given, serves the same site over plain HTTP there too."""
        self.requests: Record[Request] = Record("the fixture admin's requests")
        self.reports: Record[Report] = Record("the fixture admin's page reports")
        self.page_scripts = PageScripts()
        self.push = PushServer()
        self._routes = self._default_routes()
        context = server_context(str(certificates.server_certificate), str(certificates.server_key))
        self._servers = [TlsServer(address, context, self._answer)]
        if plain_address:
            self._servers.append(PlainServer(plain_address, self._answer))
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def stop(self) -> None:
        self.page_scripts.reset()
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def reset(self) -> None:
        """Forgets requests, reports, page scripts and the routes that tests added."""
        self._routes = self._default_routes()
        self.page_scripts.reset()
        self.push.reset()
        self.requests.clear()
        self.reports.clear()

    def add_page(self, host: str, path: str, html: str = "", *, status: int = 200,
                 headers: Mapping[str, str] | None = None, content_type: str = HTML) -> None:
        """Serves a fixed answer at host and path (the query is ignored when matching).
        A redirect: add_page(host, path, status=302, headers={"Location": url})."""
        self.add_route(host, path, Page(html.encode(), status, {"Content-Type": content_type, **(headers or {})}))

    def add_route(self, host: str, path: str, route: Route) -> None:
        """Answers requests for host (or ANY_HOST) and path with a callable (see server.py)."""
        self._routes[(host, path)] = route

    def wait_for_request(self, match: Callable[[Request], bool] = lambda _: True, *, host: str | None = None,
                         path: str | None = None, method: str | None = None, timeout: float = 10,
                         since: int = 0) -> Request:
        """The first request (from index `since`) for that host, path (without query) and method
        that also satisfies `match`."""
        def wanted(request: Request) -> bool:
            return ((host is None or request.host == host) and (path is None or request.path_only == path)
                    and (method is None or request.method == method) and match(request))
        return self.requests.wait_for(wanted, timeout, since)

    def wait_for_report(self, kind: str, match: Callable[[Report], bool] = lambda _: True, *,
                        timeout: float = 10, since: int = 0) -> Report:
        return self.reports.wait_for(lambda report: report.kind == kind and match(report), timeout, since)

    def wait_for_page(self, match: Callable[[Report], bool] = lambda _: True, *, href: str | None = None,
                      timeout: float = 10, since: int = 0) -> LoadedPage:
        """The first page (from report index `since`) that reported "loaded", at `href` if given,
        and that also satisfies `match`."""
        loaded = self.wait_for_report("loaded", lambda report: (href is None or report.data.get("href") == href)
                                      and match(report), timeout=timeout, since=since)
        return LoadedPage(self, loaded)

    def start_script(self, page: str, source: str) -> RunningScript:
        """Starts `source` in the page with that id (see remote.py)."""
        since = len(self.reports)
        return RunningScript(self, self.page_scripts.send(page, source), since)

    def _answer(self, request: Request, exchange: Exchange) -> None:
        self.requests.append(request)
        routes = self._routes
        route = routes.get((request.host, request.path_only)) or routes.get((ANY_HOST, request.path_only), NOT_FOUND)
        route(request, exchange)

    def _receive_report(self, request: Request, exchange: Exchange) -> None:
        try:
            data = json.loads(request.body)
        except ValueError:
            data = None
        if not isinstance(data, dict):
            exchange.respond(400)
            return
        self.reports.append(Report(request.host, data))
        exchange.respond(204)

    def _default_routes(self) -> dict[tuple[str, str], Route]:
        return {
            (ADMIN_HOST, "/admin/"): static_page("admin.html", HTML),
            (ANY_HOST, "/__harness/report.js"): static_page("report.js", "text/javascript"),
            (ANY_HOST, "/__report"): self._receive_report,
            (ANY_HOST, "/__harness/next-script"): self.page_scripts.route,
            **self.push.routes(ANY_HOST),
            **page_routes(ANY_HOST),
        }
