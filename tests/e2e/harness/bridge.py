"""Calls to the program's command bridge, made from inside a loaded page as the page itself
makes them, and what the page gets back."""

import json
import re
from dataclasses import dataclass
from typing import Any

from harness.admin.site import LoadedPage

# A command no access rule names: the refusal names the calling window.
LABEL_PROBE = "quorbit-e2e.label-probe"


@dataclass(frozen=True)
class Answer:
    """A settled call: resolved with `value`, or rejected with the text `error`."""

    resolved: bool
    value: Any = None
    error: str | None = None


def invoke(page: LoadedPage, command: str, args: Any = None, timeout: float = 10) -> Answer:
    """Calls `command` with `args` (an empty object if None) through the page's bridge."""
    arguments = json.dumps({} if args is None else args)
    answer = page.run(
        f"return await window.__QUORBIT_INTERNALS__.invoke({json.dumps(command)}, {arguments})"
        ".then(value => ({resolved: true, value}), error => ({resolved: false, error: String(error)}));",
        timeout,
    )
    return Answer(answer["resolved"], answer.get("value"), answer.get("error"))


def refusal(command: str, label: str, url: str) -> str:
    """The text a refused call rejects with."""
    return f"{command} not allowed on window {label}, URL: {url}"


def window_label(page: LoadedPage) -> str:
    """The label of the window that shows the page, as the program names it in a refusal."""
    answer = invoke(page, LABEL_PROBE)
    found = re.fullmatch(rf"{re.escape(LABEL_PROBE)} not allowed on window (\S+), URL: .*", answer.error or "")
    if not found:
        raise AssertionError(f"the label probe was not refused as expected: {answer}")
    return found.group(1)
