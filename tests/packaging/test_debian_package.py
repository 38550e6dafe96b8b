"""The Debian package of each channel: what lintian says of it, its control fields, and that it
holds the same tree as `cmake --install`. A build with an update key makes no package."""

import subprocess
from pathlib import Path

from conftest import REPOSITORY
from test_install_tree import CHANNELS, files_under


def control_field(deb: Path, name: str) -> str:
    return subprocess.run(["dpkg-deb", "--field", str(deb), name], check=True, capture_output=True,
                          text=True).stdout.strip()


def test_lintian_finds_no_error_in_the_package(package):
    run = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", str(package)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_the_package_is_named_for_its_channel_and_its_dependencies_come_from_the_program(build, package):
    program, _, _ = CHANNELS[build.channel]
    assert package.name == f"{program}_{build.cache['CMAKE_PROJECT_VERSION']}_amd64.deb"
    assert {name: control_field(package, name) for name in ("Package", "Version", "Section", "Priority")} == {
        "Package": program, "Version": build.cache["CMAKE_PROJECT_VERSION"], "Section": "web",
        "Priority": "optional",
    }
    assert control_field(package, "Maintainer") == build.cache["QUORBIT_MAINTAINER"]
    assert control_field(package, "Description").startswith("Quorbit desktop app\n")
    depends = {entry.split()[0] for entry in control_field(package, "Depends").split(", ")}
    assert {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "bubblewrap", "xdg-dbus-proxy"} <= depends


def test_the_package_holds_the_install_tree_under_usr_with_a_stripped_program(build, package, installed, tmp_path):
    subprocess.run(["dpkg-deb", "-x", str(package), str(tmp_path)], check=True)
    assert files_under(tmp_path / "usr") == files_under(installed)
    program, _, _ = CHANNELS[build.channel]
    kind = subprocess.run(["file", "-b", str(tmp_path / "usr/bin" / program)], check=True, capture_output=True,
                          text=True).stdout
    assert "ELF" in kind and ", stripped" in kind


def test_a_build_with_an_update_key_makes_no_debian_package(tmp_path):
    subprocess.run(["cmake", "-S", str(REPOSITORY), "-B", str(tmp_path), "-G", "Ninja",
                    "-DQUORBIT_CHANNEL=production", "-DQUORBIT_UPDATER_PUBKEY=any-key"],
                   check=True, capture_output=True, text=True)
    run = subprocess.run(["cpack", "-G", "DEB"], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode != 0
    assert "this build has an update key, and a Debian package must not carry one" in " ".join(
        (run.stdout + run.stderr).split())
    assert list(tmp_path.glob("*.deb")) == []
