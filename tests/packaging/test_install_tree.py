"""What `cmake --install` puts under a prefix for each channel, and whether the desktop's own
tools accept the desktop entry and the AppStream metadata."""

import configparser
import shutil
import struct
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from conftest import REPOSITORY

# Per channel: the installed program's name and the identifier that names everything else.
CHANNELS = {
    "beta": ("quorbit-desktop-beta", "io.quorbit.desktop.beta", "Quorbit Beta"),
    "production": ("quorbit-desktop", "io.quorbit.desktop", "Quorbit"),
}
# Icon folder under hicolor, and the pixel size of the icon in it.
ICON_SIZES = {"32x32": 32, "48x48": 48, "128x128": 128, "128x128@2": 256, "256x256": 256}


def files_under(root: Path) -> set[str]:
    return {str(path.relative_to(root)) for path in root.rglob("*") if not path.is_dir()}


def png_size(path: Path) -> tuple[int, int]:
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


def desktop_entry(path: Path) -> dict[str, str]:
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return dict(parser["Desktop Entry"])


def test_each_channel_installs_exactly_its_program_entry_icons_metadata_and_documents(build, installed):
    program, identifier, _ = CHANNELS[build.channel]
    assert files_under(installed) == {
        f"bin/{program}",
        f"share/applications/{identifier}.desktop",
        f"share/metainfo/{identifier}.metainfo.xml",
        f"share/doc/{program}/copyright",
        f"share/doc/{program}/changelog.gz",
        f"share/man/man1/{program}.1.gz",
        *(f"share/icons/hicolor/{folder}/apps/{identifier}.png" for folder in ICON_SIZES),
    }
    assert (installed / "bin" / program).stat().st_mode & 0o777 == 0o755
    for folder, pixels in ICON_SIZES.items():
        assert png_size(installed / f"share/icons/hicolor/{folder}/apps/{identifier}.png") == (pixels, pixels), folder


def test_the_desktop_entry_is_valid_and_ties_the_program_its_icon_and_its_window_class_together(build, installed):
    program, identifier, product_name = CHANNELS[build.channel]
    path = installed / f"share/applications/{identifier}.desktop"
    run = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
    assert (run.returncode, run.stdout + run.stderr) == (0, "")

    entry = desktop_entry(path)
    assert {key: entry[key] for key in ("Type", "Name", "Exec", "Icon", "StartupWMClass", "StartupNotify")} == {
        "Type": "Application", "Name": product_name, "Exec": program, "Icon": identifier,
        "StartupWMClass": identifier, "StartupNotify": "true",
    }
    assert entry["GenericName"] and entry["Comment"] and entry["Categories"] and entry["Keywords"]


def test_the_appstream_metadata_is_valid_and_names_the_entry_the_program_and_this_release(build, installed):
    program, identifier, product_name = CHANNELS[build.channel]
    path = installed / f"share/metainfo/{identifier}.metainfo.xml"
    run = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", str(path)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr

    component = ElementTree.parse(path).getroot()
    assert component.get("type") == "desktop-application"
    assert (component.findtext("id"), component.findtext("name")) == (identifier, product_name)
    assert component.findtext("launchable[@type='desktop-id']") == f"{identifier}.desktop"
    assert component.findtext("provides/binary") == program
    newest = component.find("releases/release")
    assert newest.get("version") == build.cache["CMAKE_PROJECT_VERSION"]
    assert newest.get("date") and newest.find("description/ul/li") is not None
    assert component.find("content_rating").get("type") == "oars-1.1"
    assert component.findtext("metadata_license") and component.findtext("project_license")


def test_every_screenshot_the_metadata_names_is_in_the_repository_at_the_size_it_declares(build, installed):
    _, identifier, _ = CHANNELS[build.channel]
    component = ElementTree.parse(installed / f"share/metainfo/{identifier}.metainfo.xml").getroot()
    images = component.findall("screenshots/screenshot/image")
    assert images, "the metadata names no screenshot"
    for image in images:
        stored = REPOSITORY / "packaging/screenshots" / image.text.rsplit("/", 1)[-1]
        assert stored.is_file(), f"{image.text} is not in packaging/screenshots/ (tests/e2e/make-screenshots.sh makes it)"
        assert png_size(stored) == (int(image.get("width")), int(image.get("height"))), stored.name


def test_the_build_refuses_a_version_that_the_changelog_does_not_begin_with(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(REPOSITORY, source, ignore=shutil.ignore_patterns(".git", "build", "node_modules"))
    project = source / "CMakeLists.txt"
    project.write_text(project.read_text().replace("VERSION 2.0.3", "VERSION 2.0.4", 1))
    run = subprocess.run(["cmake", "-S", str(source), "-B", str(tmp_path / "build"), "-G", "Ninja"],
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert "its newest entry is '2.0.3', but the project's version is 2.0.4" in " ".join(run.stderr.split())
