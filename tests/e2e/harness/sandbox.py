"""Runs a command on a private test network: the test hosts resolve to its own loopback and a test
CA made here is trusted, while nothing outside the command's own mount and network namespaces
changes.

    /usr/bin/python3 -m harness.sandbox COMMAND [ARGUMENT...]

The hosts file and the CA bundle are bind-mounted over the system's inside `unshare -m`, so every
program that the command starts (and the TLS stack of the program under test) sees them. The
command finds the server certificate and key in the directory named by E2E_TLS_DIR.
"""

import os
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from harness.certificates import make_certificates

# The admin host comes first: it names the server certificate.
HOSTS = (
    "beta.quorbit.io",
    "quorbit.io",
    "other.quorbit.io",
    "admin.quorbit.io",
    "updates.quorbit.io",
    "accounts.google.com",
    "www.youtube.com",
    "www.youtube-nocookie.com",
    "player.vimeo.com",
    "example.org",
)

SYSTEM_HOSTS = Path("/etc/hosts")
SYSTEM_CA_BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")

# Runs inside the new mount and network namespaces; $1 and $2 are the hosts file and the bundle.
# The private network has its own loopback, so the fixture's ports 443 and 80 never collide with
# another run or a server of the machine. The resolver answers only while some address besides
# loopback is configured (glibc's AI_ADDRCONFIG), so the loopback device also gets one from the
# documentation range; nothing is ever sent to it. The X servers' sockets get a folder of their
# own: the program's sandboxed web processes have no network, so they reach the display through
# its socket file, which another run's X server on the same display number (or its exit) would
# otherwise replace or remove.
MOUNT_AND_RUN = (
    "ip link set lo up && ip address add 192.0.2.1/32 dev lo && "
    "mount --make-rprivate / && "
    "mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
    f'mount --bind "$1" {SYSTEM_HOSTS} && '
    f'mount --bind "$2" {SYSTEM_CA_BUNDLE} && '
    'shift 2 && exec "$@"'
)


def run_on_test_network(command: list[str]) -> int:
    with tempfile.TemporaryDirectory(prefix="quorbit-e2e-tls-") as directory:
        directory = Path(directory)
        certificates = make_certificates(directory, HOSTS)
        hosts = directory / "hosts"
        # Ours first: the resolver takes the first line that names a host.
        hosts.write_text(
            "".join(f"127.0.0.1\t{host}\n" for host in HOSTS) + SYSTEM_HOSTS.read_text()
        )
        bundle = directory / "ca-certificates.crt"
        bundle.write_text(SYSTEM_CA_BUNDLE.read_text() + "\n" + certificates.ca.read_text())
        command_line = ["unshare", "--mount", "--net", "sh", "-c", MOUNT_AND_RUN, "sh", hosts, bundle, *command]
        child = subprocess.Popen(command_line, env=os.environ | {"E2E_TLS_DIR": str(directory)})
        return _wait_forwarding_signals(child)


def _wait_forwarding_signals(child: subprocess.Popen) -> int:
    # Ctrl-C reaches the child from the terminal by itself; stay alive so the temporary directory
    # outlives it. A termination request is passed on.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *_: child.terminate())
    status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(run_on_test_network(sys.argv[1:]))
