"""A real notification server, dunst, on the test's display and private bus, driven as its user
drives it: through dunstctl."""

import subprocess
from contextlib import contextmanager
from typing import Iterator

from harness import processes
from harness.polling import wait_until


class Dunst:
    def __init__(self, environment: dict[str, str]):
        self._environment = environment

    def control(self, *arguments: str) -> str:
        """Runs dunstctl with the arguments; gives its output."""
        return subprocess.run(["dunstctl", *arguments], env=self._environment, check=True,
                              capture_output=True, text=True).stdout

    def displayed(self) -> int:
        return int(self.control("count", "displayed"))

    def _answers(self) -> bool:
        return subprocess.run(["dunstctl", "is-paused"], env=self._environment,
                              capture_output=True).returncode == 0


@contextmanager
def running_dunst(environment: dict[str, str], timeout: float = 10) -> Iterator[Dunst]:
    """dunst with its packaged settings; `environment` names the display and the bus."""
    process = processes.start(["dunst"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        dunst = Dunst(environment)
        wait_until(dunst._answers, timeout, "dunst answering on the bus")
        yield dunst
    finally:
        processes.stop(process)
