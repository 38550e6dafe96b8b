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

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build/beta"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build_dir=$1
  shift
fi
build_dir=$(realpath "$build_dir")

if [ "$(id -u)" -ne 0 ]; then
  echo "bench/idle.sh: run as root: it needs mount and network namespaces" >&2
  exit 1
fi
for program in quorbit-desktop bench/bare_engine/bare_engine; do
  if [ ! -x "$build_dir/$program" ]; then
    echo "bench/idle.sh: no program at $build_dir/$program; build it first" >&2
    exit 1
  fi
done

"$root/scripts/install-deps.sh"
case " $* " in
  *" --without-chromium "*) ;;
  *)
    for package in chromium libnss3-tools; do
      if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium libnss3-tools
        break
      fi
    done
    ;;
esac

cd "$root/tests/e2e"
export PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/tests/e2e"
exec /usr/bin/python3 -m harness.sandbox /usr/bin/python3 "$root/bench/idle.py" --build-dir "$build_dir" "$@"
