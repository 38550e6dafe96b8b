"""The update side of the suite: two builds of the program that trust a test key (the project's
version and a newer one), an installed copy of a build in a temporary directory, and an update feed
on the fixture admin at https://updates.quorbit.io with packages signed by the real minisign.

The builds live beside the suite's build directory (build/e2e-updater-old and -new for build/beta,
at the same depth so ccache serves what build/beta already compiled) and are made once, the first
time an update test runs: only the quorbit-desktop target (which brings its updater module), with the test key and checks every
CHECK_INTERVAL seconds instead of 4 hours. The keys stay in build/e2e-updater-keys, so a later run
reuses both builds."""

import base64
import io
import json
import os
import re
import shutil
import socket
import socketserver
import subprocess
import tarfile
import tempfile
import threading
from dataclasses import dataclass
from pathlib import Path

from harness.admin.content import Page
from harness.admin.site import FixtureAdmin

SOURCE = Path(__file__).resolve().parents[3]
RELEASE_TOOL = SOURCE / "tools/release/quorbit-release"
UPDATE_HOST = "updates.quorbit.io"
FEED = f"https://{UPDATE_HOST}/desktop/beta/"
PRODUCTION_FEED = f"https://{UPDATE_HOST}/desktop/prod/"
MANIFEST_PATH = "/desktop/beta/latest.json"
PROGRAM = "quorbit-desktop"
MODULE = "quorbit-updater.so"  # built with the program, beside it: the updater's own libraries
MARKER = "quorbit-package.json"  # what the release tool puts at a package's root
CHECKER = "quorbit-package-check"  # built beside the program; the release tool runs it
CHECK_INTERVAL = 20
# Set by the suite's coordinator (harness/parallel.py) to the build folder whose update builds it
# has made before starting its workers, which then only use them.
BUILDS_MADE = "E2E_UPDATER_BUILDS_MADE"
PLATFORM = "linux-x86_64"  # the machine the suite runs on


def release_name(version: str, channel: str = "beta", platform: str = PLATFORM) -> str:
    """The file name the release tool gives a package, which its signature names."""
    return f"{PROGRAM}-{version}-{channel}-{platform}.tar.gz"


def as_program_of_another_machine(program: Path) -> None:
    """Marks the program's ELF header as AArch64's (e_machine 183)."""
    data = bytearray(program.read_bytes())
    data[18:20] = (183).to_bytes(2, "little")
    program.write_bytes(bytes(data))


def as_program_of_version(program: Path, built_as: str, version: str) -> None:
    """Rewrites the version tags the release tool reads in the program and in the updater module beside
    it (same length only), for a second newer release without a third build; both still run as the
    version they were built as."""
    for path, name in ((program, PROGRAM), (program.parent / MODULE, "quorbit-updater")):
        tag, retag = (f"{name} version {v}\0".encode() for v in (built_as, version))
        data = path.read_bytes()
        assert len(tag) == len(retag) and data.count(tag) == 1
        path.write_bytes(data.replace(tag, retag))


@dataclass(frozen=True)
class Keys:
    secret: Path  # the key the test builds trust
    public: Path
    other_secret: Path  # a key they do not trust


@dataclass(frozen=True)
class Builds:
    keys: Keys
    old: Path  # the program at the project's version
    old_version: str
    new: Path  # the same program at a newer version
    new_version: str
    checker: Path  # the program's own package check, which the release tool runs


def project_version() -> str:
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(quorbit-desktop VERSION (\d+\.\d+\.\d+)", text).group(1)


def make_keys(directory: Path) -> Keys:
    directory.mkdir(parents=True, exist_ok=True)
    keys = Keys(directory / "test.key", directory / "test.pub", directory / "other.key")
    if not keys.secret.exists():
        subprocess.run(["minisign", "-G", "-f", "-W", "-p", keys.public, "-s", keys.secret], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["minisign", "-G", "-f", "-W", "-p", directory / "other.pub", "-s", keys.other_secret],
                       check=True, stdout=subprocess.DEVNULL)
    return keys


def _cache_value(build_dir: Path, name: str) -> str:
    cache = build_dir / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith(name + ":"):
                return line.split("=", 1)[1]
    return ""


def _build(build_dir: Path, directory: Path, pubkey: str, version: str) -> Path:
    settings = {
        "CMAKE_BUILD_TYPE": _cache_value(build_dir, "CMAKE_BUILD_TYPE") or "RelWithDebInfo",
        "CMAKE_CXX_COMPILER_LAUNCHER": _cache_value(build_dir, "CMAKE_CXX_COMPILER_LAUNCHER"),
        "QUORBIT_CHANNEL": "beta",
        "QUORBIT_UPDATER_PUBKEY": pubkey,
        "QUORBIT_TEST_VERSION": version,
        "QUORBIT_TEST_CHECK_INTERVAL": str(CHECK_INTERVAL),
    }
    environment = os.environ | {"CCACHE_BASEDIR": str(SOURCE.parent), "CCACHE_NOHASHDIR": "1"}
    if os.environ.get(BUILDS_MADE) == str(build_dir):
        return directory / PROGRAM
    if any(_cache_value(directory, name) != value for name, value in settings.items()):
        subprocess.run(["cmake", "-S", SOURCE, "-B", directory, "-G", "Ninja",
                        *(f"-D{name}={value}" for name, value in settings.items())],
                       check=True, env=environment, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "--target", PROGRAM, CHECKER], check=True, env=environment,
                   stdout=subprocess.DEVNULL)
    return directory / PROGRAM


def make_builds(build_dir: Path) -> Builds:
    keys = make_keys(build_dir.parent / "e2e-updater-keys")
    pubkey = base64.b64encode(keys.public.read_bytes()).decode()
    old_version = project_version()
    major = int(old_version.split(".")[0])
    new_version = f"{major + 1}.0.0"
    old = _build(build_dir, build_dir.parent / "e2e-updater-old", pubkey, old_version)
    new = _build(build_dir, build_dir.parent / "e2e-updater-new", pubkey, new_version)
    return Builds(keys, old, old_version, new, new_version, old.parent / CHECKER)


def install_tree(program: Path, directory: Path, name: str) -> Path:
    """A release tree: the program and its updater module without their debug information, a file
    that tells trees apart, and one in a folder of data, as a release's share/ holds."""
    directory.mkdir(parents=True)
    for built in (program, program.parent / MODULE):
        subprocess.run(["strip", "--strip-debug", "-o", directory / built.name, built], check=True)
    (directory / "tree-name").write_text(name)
    (directory / "share" / PROGRAM).mkdir(parents=True)
    (directory / "share" / PROGRAM / "about.txt").write_text(f"the {name} tree")
    return directory


def unpack_release(package: Path, directory: Path) -> Path:
    """Installs as README tells a user: the release package unpacked into a folder of its own."""
    directory.mkdir(parents=True)
    subprocess.run(["tar", "-xzf", package, "-C", directory], check=True)
    return directory


def marker_member(version: str, names: list[str]) -> tuple[tarfile.TarInfo, bytes]:
    """The marker a release package carries, for hand-made packages."""
    text = json.dumps({"package": PROGRAM, "format": 2, "version": version,
                       "entries": sorted({*names, MARKER})}).encode()
    info = tarfile.TarInfo(f"./{MARKER}")
    info.size, info.mode = len(text), 0o644
    return info, text


def sign(package: Path, secret_key: Path, version: str, legacy: bool = False) -> str:
    """Signs as the release tool does, with the trusted comment that names the release."""
    signature = package.with_name(package.name + ".minisig")
    subprocess.run(["minisign", "-S", *(["-l"] if legacy else []), "-s", secret_key, "-m", package,
                    "-x", signature, "-t", f"{PROGRAM} {version} {package.name}"], check=True,
                   stdout=subprocess.DEVNULL)
    return signature.read_text()


def tarball(entries: list[tuple[tarfile.TarInfo, bytes | None]]) -> bytes:
    """A tar.gz from hand-made entries, for packages the release tool would refuse to make."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as archive:
        for info, data in entries:
            archive.addfile(info, io.BytesIO(data) if data is not None else None)
    return out.getvalue()


class Feed:
    """The update host's beta channel: a manifest and the packages it names."""

    def __init__(self, admin: FixtureAdmin, builds: Builds, workspace: Path):
        self.admin, self.builds, self.workspace = admin, builds, workspace
        self.count = 0

    def release_files(self, tree: Path, version: str, base_url: str = FEED) -> tuple[dict, Path]:
        """Runs the release tool on the tree; gives the manifest and the package's file."""
        self.count += 1
        out = self.workspace / f"release-{self.count}"
        subprocess.run([RELEASE_TOOL, "--tree", tree, "--version", version, "--secret-key", self.builds.keys.secret,
                        "--base-url", base_url, "--out", out, "--checker", self.builds.checker], check=True,
                       stdout=subprocess.DEVNULL)
        manifest = json.loads((out / "latest.json").read_text())
        [entry] = manifest["platforms"].values()
        return manifest, out / entry["url"].rsplit("/", 1)[1]

    def release(self, tree: Path, version: str, base_url: str = FEED) -> tuple[dict, bytes]:
        """Runs the release tool on the tree; gives the manifest and the package."""
        manifest, package = self.release_files(tree, version, base_url)
        return manifest, package.read_bytes()

    def publish(self, tree: Path, version: str) -> dict:
        manifest, package = self.release(tree, version)
        self.serve(manifest, package)
        return manifest

    def serve(self, manifest: dict, package: bytes | None = None, package_route=None) -> None:
        """Serves the manifest, and the package (or a route in its place) at the manifest's URL."""
        self.admin.add_page(UPDATE_HOST, MANIFEST_PATH, json.dumps(manifest), content_type="application/json")
        if manifest.get("platforms"):
            path = "/" + manifest["platforms"]["linux-x86_64"]["url"].split("/", 3)[3]
            route = package_route or Page(package, 200, {"Content-Type": "application/gzip"})
            self.admin.add_route(UPDATE_HOST, path, route)

    def manifest_for(self, version: str, name: str, signature: str) -> dict:
        return {"version": version, "pub_date": "2026-12-16T00:00:00Z", "notes": "",
                "platforms": {"linux-x86_64": {"url": FEED + name, "signature": signature}}}

    def serve_signed(self, version: str, package: bytes, secret_key: Path | None = None,
                     legacy: bool = False, served: bytes | None = None) -> None:
        """Signs `package` with minisign, under the name the release tool would give it, and serves
        `served` (the package itself unless given)."""
        self.count += 1
        path = self.workspace / f"signed-{self.count}" / release_name(version)
        path.parent.mkdir()
        path.write_bytes(package)
        signature = sign(path, secret_key or self.builds.keys.secret, version, legacy)
        self.serve(self.manifest_for(version, path.name, signature), package if served is None else served)


def read_tree(directory: Path) -> dict[str, bytes]:
    """The program's files in a tree, without the package's marker."""
    return {str(path.relative_to(directory)): path.read_bytes()
            for path in sorted(directory.rglob("*")) if path.is_file() and path.name != MARKER}


def workspace() -> Path:
    return Path(tempfile.mkdtemp(prefix="qd-update-"))


def remove(directory: Path) -> None:
    shutil.rmtree(directory, ignore_errors=True)


class Trickle:
    """A package route that sends the package at `rate` bytes a second, as a slow update host does, and
    records whether the program took it whole or dropped the transfer."""

    def __init__(self, package: bytes, rate: int = 100 << 10):
        self.package, self.rate = package, rate
        self.started, self.whole, self.dropped, self.stop = (threading.Event() for _ in range(4))

    def __call__(self, request, exchange) -> None:
        exchange.send_response(200)
        exchange.send_header("Content-Type", "application/gzip")
        exchange.send_header("Content-Length", str(len(self.package)))
        exchange.end_headers()
        self.started.set()
        step = self.rate // 10
        try:
            for offset in range(0, len(self.package), step):
                if self.stop.wait(0.1):
                    return
                exchange.wfile.write(self.package[offset:offset + step])
                exchange.wfile.flush()
            self.whole.set()
        except OSError:
            self.dropped.set()
        exchange.close_connection = True


def install_lock(runtime: Path, installed: Path) -> Path:
    """The lock file an installation into `installed` takes in the user's runtime folder, made as the
    program makes it."""
    status = os.stat(installed.parent)
    path = runtime / f"quorbit-desktop-install-{status.st_dev:x}-{status.st_ino:x}.lock"
    os.close(os.open(path, os.O_RDWR | os.O_CREAT, 0o600))
    return path


class ConnectProxy:
    """An HTTP proxy that tunnels CONNECT requests to this machine's port and records their targets."""

    def __init__(self, port: int = 3128):
        self.targets: list[str] = []
        proxy = self

        class Tunnel(socketserver.StreamRequestHandler):
            def handle(self) -> None:
                request = self.rfile.readline().decode("latin-1").split()
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                if len(request) < 2 or request[0] != "CONNECT":
                    self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\n\r\n")
                    return
                proxy.targets.append(request[1])
                upstream = socket.create_connection(("127.0.0.1", int(request[1].rsplit(":", 1)[1])))
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                threading.Thread(target=_pipe, args=(upstream, self.connection), daemon=True).start()
                _pipe(self.connection, upstream)

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", port), Tunnel)
        self.server.daemon_threads = True
        self.address = f"http://127.0.0.1:{port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self) -> None:
        self.server.shutdown()
        self.server.server_close()


def _pipe(source, target) -> None:
    try:
        while data := source.recv(65536):
            target.sendall(data)
    except OSError:
        pass
    finally:
        for end in (source, target):
            try:
                end.shutdown(2)
            except OSError:
                pass
