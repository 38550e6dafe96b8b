#!/usr/bin/env python3
"""Checks the include graph of src/ against the layers, so that the build refuses what breaks them:

- toolkit headers (GTK, GDK, GLib, GIO, WebKitGTK, JavaScriptCore, libdbusmenu) are included only
  under src/shell/gtk/, and "shell/gtk/..." only from there and from src/main.cpp, which picks the
  implementation;
- each folder includes only the layers it may use (LAYERS below, the same as the CMake targets'
  links);
- in src/shell and src/updater, no module (a .hpp with its .cpp) reaches itself again through
  its includes, and no folder reaches itself again through another.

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
# The folders whose arrows run one way, module by module and folder by folder.
OWN = ("shell", "updater")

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


def cycle(graph: dict[str, set[str]]) -> list[str] | None:
    state: dict[str, int] = {}
    path: list[str] = []

    def visit(node: str) -> list[str] | None:
        state[node] = 1
        path.append(node)
        for next_node in sorted(graph.get(node, ())):
            if state.get(next_node) == 1:
                return path[path.index(next_node):] + [next_node]
            if next_node not in state:
                found = visit(next_node)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main() -> int:
    source = Path(sys.argv[1]).resolve()
    src = source / "src"
    faults = []
    modules: dict[str, set[str]] = {}
    folders: dict[str, set[str]] = {}
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".cpp", ".hpp", ".h", ".c"):
            continue
        relative = file.relative_to(src).as_posix()
        folder = folder_of(relative)
        in_gtk = relative.startswith("shell/gtk/")
        module = relative.rsplit(".", 1)[0]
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
            if not (folder.startswith(OWN) and target.startswith(OWN)):
                continue
            target_module = target.rsplit(".", 1)[0]
            if target_module != module:
                modules.setdefault(module, set()).add(target_module)
            target_folder = folder_of(target)
            if target_folder != folder:
                folders.setdefault(folder, set()).add(target_folder)
    if found := cycle(modules):
        faults.append("src: modules include each other: " + " -> ".join(found))
    if found := cycle(folders):
        faults.append("src: folders include each other: " + " -> ".join(found))
    for fault in faults:
        print(f"check_layers: {fault}", file=sys.stderr)
    if faults:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
