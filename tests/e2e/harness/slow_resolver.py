"""A name server that stops answering for one host, without touching the machine's: a small
library preloaded into the program under test delays that host's lookups (faults/slow_resolver.c).
Built once per build directory, where the program's sandboxed web processes can read it too."""

import os
import subprocess
from pathlib import Path

SOURCE = Path(__file__).parent / "faults/slow_resolver.c"


def slow_resolver(build_dir: Path, host: str, seconds: int) -> dict[str, str]:
    """The environment that makes the program's lookups of `host` take `seconds`."""
    library = build_dir / "e2e-faults/slow_resolver.so"
    if not library.exists() or library.stat().st_mtime < SOURCE.stat().st_mtime:
        library.parent.mkdir(parents=True, exist_ok=True)
        # Workers of the suite may build it at once: each under a name of its own, then renamed
        # over the library whole, so no program ever loads one half written.
        building = library.with_name(f"{library.name}.{os.getpid()}")
        subprocess.run(["gcc", "-std=c11", "-O1", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC", "-o",
                        str(building), str(SOURCE), "-ldl"], check=True)
        os.replace(building, library)
    return {"LD_PRELOAD": str(library), "E2E_SLOW_HOST": host, "E2E_SLOW_SECONDS": str(seconds)}
