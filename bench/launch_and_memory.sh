#!/usr/bin/env bash
# Launch time and memory of Quorbit Desktop against the bare engine (bench/bare_engine) and
# `chromium --app` on the local fixture admin, as
# root (for the private mount and network namespaces):
#
#   bench/launch_and_memory.sh [BUILD_DIR] [OPTION...]     BUILD_DIR defaults to build/beta
#
# Options: --runs N, --windows N..., --multi-window-runs N, --http2, --settle SECONDS, --without-chromium,
# --variant NAME [PROGRAM] [VAR=VALUE...], --verbose (bench/launch_and_memory.py --help). Installs
# what it needs when it is missing (nginx only for --http2).
set -euo pipefail

bench=bench/launch_and_memory.sh
packages=()
chromium=(chromium libnss3-tools)
for argument in "$@"; do
  case $argument in
    --http2) packages+=(nginx) ;;
    --without-chromium) chromium=() ;;
  esac
done
packages+=("${chromium[@]}")
source "$(dirname "$0")/prepare.sh"

# The end-to-end harness gives the test network, the display and the fixture admin.
cd "$root/tests/e2e"
export PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/tests/e2e"
exec /usr/bin/python3 -m harness.sandbox \
  /usr/bin/python3 "$root/bench/launch_and_memory.py" --build-dir "$build_dir" "${args[@]}"
