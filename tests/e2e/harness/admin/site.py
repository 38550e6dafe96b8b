"""The fixture admin that tests talk to: what it serves on which host and path, what the program
asked of it, and what its pages reported."""

import json
import threading
from dataclasses import dataclass
from typing import Any, Callable, Mapping

from harness.admin.content import HTML, NOT_FOUND, Page, static_page
from harness.admin.server import Exchange, Request, Route, TlsServer, server_context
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


class FixtureAdmin:
    def __init__(self, certificates: Certificates, address: tuple[str, int] = ("127.0.0.1", 443)):
        self.requests: Record[Request] = Record("the fixture admin's requests")
        self.reports: Record[Report] = Record("the fixture admin's page reports")
        self.push = PushServer()
        self._routes = self._default_routes()
        context = server_context(str(certificates.server_certificate), str(certificates.server_key))
        self._server = TlsServer(address, context, self._answer)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()

    def reset(self) -> None:
        """Forgets requests, reports and the routes that tests added."""
        self._routes = self._default_routes()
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
            **self.push.routes(ANY_HOST),
            **page_routes(ANY_HOST),
        }
