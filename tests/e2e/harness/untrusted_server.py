"""An https server whose certificate no CA vouches for, on a test host of its own."""

import socket
import ssl
import subprocess
import threading
from pathlib import Path


class UntrustedServer:
    """An https server on its own loopback address whose certificate no CA vouches for; it counts
    the connections made to it."""

    HOST = "untrusted.quorbit.io"
    ADDRESS = "127.0.0.2"

    def __init__(self, directory: Path):
        key, certificate = directory / "key.pem", directory / "certificate.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-keyout", str(key), "-out", str(certificate), "-subj", f"/CN={self.HOST}",
                        "-addext", f"subjectAltName=DNS:{self.HOST}"], check=True, capture_output=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certificate, key)
        self.listener = socket.create_server((self.ADDRESS, 443))
        self.connections = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self) -> None:
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            try:
                with self.context.wrap_socket(connection, server_side=True) as tls:
                    tls.recv(1)
            except (OSError, ssl.SSLError):
                pass

    def stop(self) -> None:
        # A listener closed while a thread waits in accept() stays bound until that returns: shut
        # it down first, which ends the wait, so the next test can listen on the address again.
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
