"""Fixtures of the packaging tests: each build folder given with --build-dir is one channel,
installed with `cmake --install` into a temporary prefix and packed into a Debian package by
cpack into a temporary folder."""

import functools
import re
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]


def pytest_addoption(parser):
    parser.addoption("--build-dir", type=Path, action="append", required=True,
                     help="a configured and built channel (repeat for each channel)")


@dataclass(frozen=True)
class Build:
    folder: Path
    cache: dict[str, str] = field(repr=False)

    @property
    def channel(self) -> str:
        return self.cache["QUORBIT_CHANNEL"]

    @property
    def identifier(self) -> str:
        return self.cache["QUORBIT_IDENTIFIER"]

    @property
    def install_name(self) -> str:
        return self.cache["QUORBIT_INSTALL_NAME"]

    def __str__(self) -> str:
        return self.channel


def read_cache(folder: Path) -> dict[str, str]:
    entries = {}
    for line in (folder / "CMakeCache.txt").read_text().splitlines():
        if match := re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*):[A-Z]+=(.*)", line):
            entries[match[1]] = match[2]
    return entries


@functools.cache
def configured_build(folder: Path) -> Build:
    return Build(folder, read_cache(folder))


def pytest_generate_tests(metafunc):
    if "build" in metafunc.fixturenames:
        # The same object for every test, so that the session's fixtures are made once per build.
        builds = [configured_build(folder.resolve()) for folder in metafunc.config.getoption("build_dir")]
        metafunc.parametrize("build", builds, ids=str, scope="session")


@pytest.fixture(scope="session")
def installed(build, tmp_path_factory) -> Path:
    """The channel installed with `cmake --install` into a fresh prefix; gives the prefix."""
    prefix = tmp_path_factory.mktemp(f"prefix-{build.channel}")
    subprocess.run(["cmake", "--install", str(build.folder), "--prefix", str(prefix)],
                   check=True, capture_output=True, text=True)
    return prefix


@pytest.fixture(scope="session")
def package(build, tmp_path_factory) -> Path:
    """The channel's Debian package, made by cpack into a fresh folder."""
    out = tmp_path_factory.mktemp(f"deb-{build.channel}")
    run = subprocess.run(["cpack", "--config", str(build.folder / "CPackConfig.cmake"), "-B", str(out)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    [deb] = out.glob("*.deb")
    return deb
