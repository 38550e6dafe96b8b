"""An HTTP/2 front for the fixture admin, as a real admin server has one: Debian's nginx on
127.0.0.1:443, terminating TLS with the test certificate and speaking HTTP/2 to the programs, and
passing every request (web sockets included) to the fixture admin over plain HTTP."""

import subprocess
import tempfile
import time
from pathlib import Path

from harness import processes

NGINX = "/usr/sbin/nginx"
BACKEND = ("127.0.0.1", 8080)

CONFIG = """
daemon off;
user root;
worker_processes 1;
pid {directory}/nginx.pid;
error_log {directory}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {directory}/body;
  proxy_temp_path {directory}/proxy;
  fastcgi_temp_path {directory}/fastcgi;
  uwsgi_temp_path {directory}/uwsgi;
  scgi_temp_path {directory}/scgi;
  client_max_body_size 64m;
  map $http_upgrade $connection_upgrade {{ default upgrade; '' close; }}
  server {{
    listen 127.0.0.1:443 ssl http2;
    ssl_certificate {certificate};
    ssl_certificate_key {key};
    location / {{
      proxy_pass http://{backend_host}:{backend_port};
      proxy_http_version 1.1;
      proxy_set_header Host $host;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection $connection_upgrade;
      proxy_buffering off;
      proxy_read_timeout 1h;
    }}
  }}
}}
"""


class Http2Front:
    def __init__(self, certificate: Path, key: Path):
        self._directory = tempfile.TemporaryDirectory(prefix="http2-front-")
        directory = Path(self._directory.name)
        config = directory / "nginx.conf"
        config.write_text(CONFIG.format(directory=directory, certificate=certificate, key=key,
                                        backend_host=BACKEND[0], backend_port=BACKEND[1]))
        self._log = directory / "error.log"
        self._process = processes.start([NGINX, "-c", str(config), "-e", str(self._log)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.STDOUT)
        self._wait_until_listening()

    def _wait_until_listening(self, timeout: float = 10) -> None:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._process.poll() is not None:
                raise RuntimeError(f"nginx ended: {self._log.read_text(errors='replace')}")
            # 0100007F:01BB listening (state 0A): 127.0.0.1:443
            if any(line.split()[1] == "0100007F:01BB" and line.split()[3] == "0A"
                   for line in Path("/proc/net/tcp").read_text().splitlines()[1:]):
                return
            time.sleep(0.05)
        raise RuntimeError("nginx did not listen on 127.0.0.1:443 in time")

    def stop(self) -> None:
        processes.stop(self._process)
        self._directory.cleanup()
