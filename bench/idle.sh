#!/usr/bin/env bash
# Processor time and wake-ups of one idle window, visible and put away: Quorbit Desktop, the bare
# engine and `chromium --app` on a page with a ticking clock and a CSS spinner, as root (for the
# private mount and network namespaces):
#
#   bench/idle.sh [BUILD_DIR] [OPTION...]     BUILD_DIR defaults to build/beta
#
# Options: --runs N, --seconds S, --settle S, --without-chromium, --variant NAME [PROGRAM]
# [VAR=VALUE...] (bench/idle.py --help).
set -euo pipefail

bench=bench/idle.sh
packages=(chromium libnss3-tools)
case " $* " in
  *" --without-chromium "*) packages=() ;;
esac
source "$(dirname "$0")/prepare.sh"

cd "$root/tests/e2e"
export PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/tests/e2e"
exec /usr/bin/python3 -m harness.sandbox /usr/bin/python3 "$root/bench/idle.py" --build-dir "$build_dir" "${args[@]}"
