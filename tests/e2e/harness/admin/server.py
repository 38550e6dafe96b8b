"""HTTPS on one port for every test host: one thread per connection, TLS set up in that thread,
and each request, body read, handed to one callback that records and routes it. PlainServer serves
the same callback over plain HTTP.

A route is any callable taking (Request, Exchange). It may answer with `exchange.respond`, or keep
the connection for a protocol of its own after an upgrade: `exchange.rfile` and `exchange.wfile`
are the raw stream, and it sets `exchange.close_connection` when it is done.
"""

import ssl
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Mapping


@dataclass(frozen=True)
class Request:
    method: str
    host: str
    path: str  # with the query, as sent
    headers: Mapping[str, str] = field(repr=False)
    body: bytes = field(repr=False, default=b"")
    scheme: str = "https"

    def header(self, name: str) -> str | None:
        return next((value for key, value in self.headers.items() if key.lower() == name.lower()), None)

    @property
    def path_only(self) -> str:
        return self.path.split("?", 1)[0]


class Exchange(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as a browser expects from a real site
    server: "TlsServer | PlainServer"

    def handle_any_method(self) -> None:
        length = int(self.headers.get("Content-Length") or 0)
        request = Request(
            method=self.command,
            host=(self.headers.get("Host") or "").rsplit(":", 1)[0].lower(),
            path=self.path,
            headers=dict(self.headers.items()),
            body=self.rfile.read(length) if length else b"",
            scheme=self.server.scheme,
        )
        self.server.on_request(request, self)

    do_GET = do_HEAD = do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = handle_any_method

    def respond(self, status: int, body: bytes = b"", headers: Mapping[str, str] | None = None) -> None:
        self.send_response(status)
        for name, value in {"Cache-Control": "no-store", **(headers or {})}.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def log_message(self, format: str, *args) -> None:
        pass  # the request record is the log


Route = Callable[[Request, Exchange], None]


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True
    scheme = "https"

    def __init__(self, address: tuple[str, int], context: ssl.SSLContext, on_request: Route):
        self.context = context
        self.on_request = on_request
        super().__init__(address, Exchange)

    def finish_request(self, connection, client_address) -> None:
        # Runs in the connection's own thread, so a slow handshake holds up no other client.
        try:
            secured = self.context.wrap_socket(connection, server_side=True)
        except (ssl.SSLError, OSError):
            return  # the client gave up, or does not trust us: its own log says why
        with secured:
            super().finish_request(secured, client_address)


def server_context(certificate: str, key: str) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    context.set_alpn_protocols(["http/1.1"])
    return context


class PlainServer(ThreadingHTTPServer):
    """The same site over plain HTTP, for pages a test wants to see refused or never reached."""

    daemon_threads = True
    scheme = "http"

    def __init__(self, address: tuple[str, int], on_request: Route):
        self.on_request = on_request
        super().__init__(address, Exchange)
