"""What an admin page brings for push: the real pusher-js client (from tests/e2e/node_modules,
installed by `npm ci`), its shell configuration, and, for tests, a script that forwards the page's
console and focus changes to the fixture admin."""

import json
from pathlib import Path
from typing import Any

from harness.admin.content import html_page
from harness.admin.server import Exchange, Request, Route
from harness.push.server import APP_KEY, USER_ID

E2E_ROOT = Path(__file__).resolve().parents[2]
PUSHER_CLIENT_FILE = E2E_ROOT / "node_modules/pusher-js/dist/web/pusher.min.js"
PUSHER_CLIENT_PATH = "/vendor/pusher.min.js"
CONSOLE_SCRIPT_PATH = "/__harness/console.js"
CONSOLE_SCRIPT_FILE = Path(__file__).parent / "static/console.js"

SHELL_CONFIG = {"reverbKey": APP_KEY, "userId": int(USER_ID)}
PUSHER_CLIENT_SCRIPT = f'<script src="{PUSHER_CLIENT_PATH}"></script>'
CONSOLE_SCRIPT = f'<script src="{CONSOLE_SCRIPT_PATH}"></script>'

# Adds the Pusher client to the page a second after its load event, and reports when it is there.
PUSHER_CLIENT_LATER = f"""<script>
addEventListener("load", () => setTimeout(() => {{
  const client = document.createElement("script");
  client.src = "{PUSHER_CLIENT_PATH}";
  client.onload = () => harnessReport("pusher-loaded", {{ t: performance.now() }});
  document.head.append(client);
}}, 1000));
</script>"""


def script_file(path: Path) -> Route:
    """Serves a script file as it is on disk at the time of the request."""
    def serve(request: Request, exchange: Exchange) -> None:
        if not path.is_file():
            exchange.respond(404, f"{path} is missing; run npm ci in tests/e2e\n".encode(),
                             {"Content-Type": "text/plain"})
            return
        exchange.respond(200, path.read_bytes(), {"Content-Type": "text/javascript"})
    return serve


def page_routes(any_host: str) -> dict[tuple[str, str], Route]:
    return {
        (any_host, PUSHER_CLIENT_PATH): script_file(PUSHER_CLIENT_FILE),
        (any_host, CONSOLE_SCRIPT_PATH): script_file(CONSOLE_SCRIPT_FILE),
    }


def push_admin_page(title: str = "Quorbit admin", body: str = "", *, config: dict[str, Any] | None = SHELL_CONFIG,
                    config_as: str = "global", pusher: str | None = "now", local_storage: dict[str, str] | None = None,
                    head: str = "") -> str:
    """An admin page that reports its console lines and focus changes.

    config: the shell configuration, given as the global `__ADMIN_SHELL_CONFIG` (config_as="global")
    or as the JSON text of the element "admin-shell-config" (config_as="element"); None for neither.
    pusher: "now" (a script in <head>), "later" (added a second after the load event, reported as
    "pusher-loaded") or None. local_storage: entries written before anything else runs.
    """
    parts = [CONSOLE_SCRIPT]
    if local_storage:
        parts.append("<script>" + "".join(
            f"localStorage.setItem({json.dumps(key)}, {json.dumps(value)});" for key, value in local_storage.items()
        ) + "</script>")
    if config is not None and config_as == "global":
        parts.append(f"<script>window.__ADMIN_SHELL_CONFIG = {json.dumps(config)};</script>")
    elif config is not None:
        parts.append(f'<script type="application/json" id="admin-shell-config">{json.dumps(config)}</script>')
    parts.append({"now": PUSHER_CLIENT_SCRIPT, "later": PUSHER_CLIENT_LATER, None: ""}[pusher])
    return html_page(title, body, "".join(parts) + head)
