#!/usr/bin/env bash
# Builds Quorbit Desktop (beta channel) and runs it. As root, on Debian 12:
#
#   scripts/run.sh                     run until Ctrl-C
#   scripts/run.sh --screenshot-only   without a display: end once the screenshot is saved (for
#                                      unattended checks)
#
# If https://beta.quorbit.io/admin/ answers within a few seconds over the system's own trust, the
# program runs against it. Otherwise the local demo admin takes its place: the end-to-end tests'
# fixture admin, serving beta.quorbit.io on this machine inside a private mount namespace in which a
# test CA made now is trusted; nothing outside that namespace changes.
# In a Wayland session (WAYLAND_DISPLAY set) the program runs there natively, and in an X11 one
# (DISPLAY) there. With neither, it runs on a virtual screen (Xvfb with openbox), and a screenshot
# of its loaded page is saved to build/demo-screenshot.png (the path is printed).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

screenshot_only=()
case "${1:-}" in
  "") ;;
  --screenshot-only) screenshot_only=(--screenshot-only) ;;
  *) echo "usage: scripts/run.sh [--screenshot-only]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake --preset beta
cmake --build --preset beta

admin_answers() {
  /usr/bin/python3 - <<'PY'
import sys, urllib.error, urllib.request
try:
    urllib.request.urlopen("https://beta.quorbit.io/admin/", timeout=5)
except urllib.error.HTTPError:
    pass  # an answer over a trusted connection, whatever its status
except OSError:
    sys.exit(1)
PY
}

demo=(/usr/bin/python3 -m harness.demo "$root/build/beta/quorbit-desktop"
      --screenshot "$root/build/demo-screenshot.png" "${screenshot_only[@]}")
cd tests/e2e
if admin_answers; then
  echo "Running against https://beta.quorbit.io/admin/"
  exec "${demo[@]}"
fi
echo "https://beta.quorbit.io/admin/ does not answer: running against the local demo admin"
./install-page-libraries.sh  # the demo admin's pages load the real pusher-js from node_modules
exec /usr/bin/python3 -m harness.sandbox "${demo[@]}" --local-admin
