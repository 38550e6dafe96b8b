#!/usr/bin/python3
"""Update verification against minisign, and the memory of a download-and-verify.

    bench/update_verify.py [BUILD_DIR] [--size-mb 200] [--runs 5] [--no-length]   # as root; build/beta

Makes a package of random bytes (200 MB), signs it with minisign (prehashed), then in one run:
- `minisign -V` on it, RUNS times (the whole program: start, read from the page cache, hash, check);
- the program's own check (`update_bench verify`) on the same package already in memory, RUNS times;
- one download-and-verify through the program's transfer code (`update_bench fetch`) from a local
  HTTPS server at https://updates.quorbit.io on the end-to-end suite's private test network, with
  the process's peak resident memory before and after.
Prints medians, the throughputs and their ratio, and the peak memory beyond the package's size.
"""

import argparse
import os
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "tests/e2e"


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", type=Path, default=HERE.parent / "build/beta")
    parser.add_argument("--size-mb", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-length", action="store_true",
                        help="serve the package without Content-Length (read to the connection's end)")
    return parser.parse_args()


def serve(directory: Path, tls_dir: Path, announce_length: bool) -> ThreadingHTTPServer:
    sys.path.insert(0, str(E2E))
    from harness.certificates import Certificates

    certificates = Certificates.in_directory(tls_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificates.server_certificate, certificates.server_key)

    class Quiet(SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(directory), **kwargs)

        def log_message(self, *args):
            pass

        def send_header(self, name, value):
            if announce_length or name.lower() != "content-length":
                super().send_header(name, value)

    server = ThreadingHTTPServer(("127.0.0.1", 443), Quiet)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main() -> None:
    options = parse_arguments()
    bench = options.build_dir.resolve() / "bench/update/update_bench"
    if not bench.exists():
        sys.exit(f"no {bench}: build the project first")
    if "E2E_TLS_DIR" not in os.environ:
        # Again, inside the suite's private network where updates.quorbit.io is this machine.
        command = ["/usr/bin/python3", "-m", "harness.sandbox", "/usr/bin/python3", __file__,
                   str(options.build_dir.resolve()), "--size-mb", str(options.size_mb), "--runs", str(options.runs),
                   *(["--no-length"] if options.no_length else [])]
        sys.exit(subprocess.run(command, cwd=E2E, env=os.environ | {"PYTHONDONTWRITEBYTECODE": "1"}).returncode)

    with tempfile.TemporaryDirectory(prefix="qd-verify-bench-") as directory:
        directory = Path(directory)
        package = directory / "package.tar.gz"
        with package.open("wb") as out:
            for _ in range(options.size_mb):
                out.write(os.urandom(1 << 20))
        size = package.stat().st_size
        public, secret = directory / "key.pub", directory / "key.key"
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["minisign", "-S", "-s", secret, "-m", package], check=True, stdout=subprocess.DEVNULL)
        signature = directory / "package.tar.gz.minisig"

        minisign = []
        for _ in range(options.runs):
            start = time.monotonic()
            subprocess.run(["minisign", "-V", "-q", "-p", public, "-x", signature, "-m", package], check=True)
            minisign.append(time.monotonic() - start)
        ours = subprocess.run([bench, "verify", package, signature, public, str(options.runs)], check=True,
                              capture_output=True, text=True).stdout.split()
        ours = [float(value) for value in ours[1::2]]

        server = serve(directory, Path(os.environ["E2E_TLS_DIR"]), not options.no_length)
        try:
            fields = subprocess.run([bench, "fetch", "https://updates.quorbit.io/package.tar.gz", signature, public],
                                    check=True, capture_output=True, text=True).stdout.split()
        finally:
            server.shutdown()
        fetch_seconds, fetched, rss_before, rss_after = float(fields[1]), int(fields[2]), int(fields[3]), int(fields[4])

    mib = 1 << 20
    minisign_median, ours_median = statistics.median(minisign), statistics.median(ours)
    print(f"package: {size / mib:.0f} MiB, {options.runs} runs each, medians")
    print(f"minisign -V (whole program)     {minisign_median:.3f} s   {size / mib / minisign_median:7.0f} MiB/s")
    print(f"program's check (in memory)     {ours_median:.3f} s   {size / mib / ours_median:7.0f} MiB/s"
          f"   {minisign_median / ours_median:.2f}x minisign's speed")
    print(f"download and verify{' (no length)' if options.no_length else '            '} {fetch_seconds:.3f} s   peak RSS {rss_after / mib:.0f} MiB"
          f" (start {rss_before / mib:.0f} MiB): {(rss_after - fetched) / mib:.1f} MiB beyond the package,"
          f" {(rss_after - rss_before - fetched) / mib:.1f} MiB beyond the package and the start")


if __name__ == "__main__":
    main()
