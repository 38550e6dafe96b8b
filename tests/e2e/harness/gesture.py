"""Scripts that must run inside a user action: since a page may open a window only in answer to
a click or a key (as in every browser), a test that opens one from a script arms the script and
then clicks the window, as a user would."""

import json
from typing import Any

from harness.admin.site import LoadedPage
from harness.polling import wait_until
from harness.windows import Window


def run_on_click(page: LoadedPage, window: Window, source: str) -> Any:
    """Runs `source` (the body of a function) in the page as the handler of a real click on
    `window` (whose default action is prevented), and gives what it returns (JSON)."""
    page.run(
        "window.__onClickResult = undefined;"
        "document.addEventListener('click', (event) => {"
        "  event.preventDefault();"
        f"  window.__onClickResult = JSON.stringify((() => {{ {source} }})() ?? null);"
        "}, {capture: true, once: true});"
    )
    window.click()
    result = wait_until(lambda: page.run("return window.__onClickResult ?? false"), what="the click's script to run")
    return json.loads(result)
