#!/usr/bin/env python3
"""Checks the include graph of src/ against the layers, so that the build refuses what breaks them:

- toolkit headers (GTK, GDK, GLib, GIO, WebKitGTK, JavaScriptCore, libdbusmenu) are included only
  under src/shell/gtk/, and "shell/gtk/..." only from there and from src/main.cpp, which picks the
  implementation;
- each folder includes only the layers it may use (LAYERS below, the same as the CMake targets'
  links).

    check_layers.py SOURCE_DIR      one line per fault on standard error, exit status 1
"""
import re
import sys
from pathlib import Path

TOOLKIT = re.compile(r"#\s*include\s*<(gtk|gdk|gdk-pixbuf|glib|glib-object|gio|gmodule|webkit2|webkit|jsc|"
                     r"JavaScriptCore|libdbusmenu-glib|libdbusmenu-gtk|dbus)[/.>]")
LOCAL = re.compile(r'#\s*include\s*"([^"]+)"')

SEAM = "shell"
RULES = ("shell/desktop", "shell/downloads", "shell/menus", "shell/notifications", "shell/pages",
         "shell/tray", "shell/web", "shell/windows")
# What each folder of src/ may include: the longest matching prefix decides. "shell" alone means
# the seam's own files at the top of src/shell.
LAYERS = {
    "common": ("common",),
    "url": ("url",),
    "shell": (SEAM, "common"),
    **{rule: (SEAM, *RULES, "common", "url") for rule in RULES},
    "shell/gtk": (SEAM, *RULES, "shell/gtk", "common", "url"),
    "updater/feed": ("updater/feed", "common"),
    "updater/installation": ("updater/installation", "updater/feed", "common"),
    "updater/schedule": ("updater", SEAM, "common", "windows"),
    "app": (SEAM, "app", "bridge", "windows", "updater", "common", "url"),
    "bridge": (SEAM, "bridge", "windows", "common", "url"),
    "windows": (SEAM, "bridge", "windows", "common", "url"),
    "": (SEAM, "app", "shell/gtk/application", "shell/gtk/desktop", "updater", "common"),
}


def folder_of(path: str) -> str:
    return path.rsplit("/", 1)[0] if "/" in path else ""


def layer_of(folder: str) -> str:
    best = ""
    for name in LAYERS:
        if (folder == name or folder.startswith(name + "/")) and len(name) > len(best):
            best = name
    return best


def allowed(folder: str, target: str) -> bool:
    """Whether a file in `folder` may include `target` (a path relative to src/)."""
    target_folder = folder_of(target)
    for name in LAYERS[layer_of(folder)]:
        if name == SEAM:
            if target_folder == SEAM:
                return True
        elif target_folder == name or target_folder.startswith(name + "/"):
            return True
    return False


def main() -> int:
    source = Path(sys.argv[1]).resolve()
    src = source / "src"
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".cpp", ".hpp", ".h", ".c"):
            continue
        relative = file.relative_to(src).as_posix()
        folder = folder_of(relative)
        in_gtk = relative.startswith("shell/gtk/")
        for number, line in enumerate(file.read_text().splitlines(), 1):
            where = f"src/{relative}:{number}"
            if TOOLKIT.search(line) and not in_gtk:
                faults.append(f"{where}: toolkit header outside src/shell/gtk/: {line.strip()}")
                continue
            local = LOCAL.search(line)
            if not local or not (src / local.group(1)).is_file():
                continue  # a header of the folder's own target (generated, or beside it)
            target = local.group(1)
            if not allowed(folder, target):
                faults.append(f"{where}: src/{folder or '.'} may not include {target}")
    for fault in faults:
        print(f"check_layers: {fault}", file=sys.stderr)
    if faults:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
