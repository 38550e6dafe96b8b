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

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build/beta"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build_dir=$1
  shift
fi
build_dir=$(realpath "$build_dir")

if [ "$(id -u)" -ne 0 ]; then
  echo "bench/launch_and_memory.sh: run as root: it needs mount and network namespaces" >&2
  exit 1
fi
for program in quorbit-desktop bench/bare_engine/bare_engine; do
  if [ ! -x "$build_dir/$program" ]; then
    echo "bench/launch_and_memory.sh: no program at $build_dir/$program; build it first" >&2
    exit 1
  fi
done

"$root/scripts/install-deps.sh"
missing=()
chromium=(chromium libnss3-tools)
packages=()
for argument in "$@"; do
  case $argument in
    --http2) packages+=(nginx) ;;
    --without-chromium) chromium=() ;;
  esac
done
packages+=("${chromium[@]}")
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The end-to-end harness gives the test network, the display and the fixture admin.
cd "$root/tests/e2e"
export PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/tests/e2e"
exec /usr/bin/python3 -m harness.sandbox \
  /usr/bin/python3 "$root/bench/launch_and_memory.py" --build-dir "$build_dir" "$@"
