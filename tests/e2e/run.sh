#!/usr/bin/env bash
# Runs the end-to-end suite against the real program, as root (for the private mount and network
# namespaces):
#
#   tests/e2e/run.sh [BUILD_DIR] [PYTEST_ARGUMENT...]     BUILD_DIR defaults to build/beta
#
# The suite runs in an X11 session (Xvfb with openbox), in a Wayland session (headless sway) and,
# for the tests that depend on GNOME, in a GNOME session (headless GNOME Shell), side by side;
# `--session x11`, `--session wayland` or `--session gnome` among the pytest arguments runs it in
# that one only. Each session's tests are split over workers (E2E_WORKERS sets how many run at
# once; 1 runs one session after another in one worker, as pytest orders them): harness/parallel.py.
# Each worker's test hosts resolve to its own loopback and a test CA made for it is trusted,
# inside its own namespaces only (harness/sandbox.py). Screenshots of failed tests go to
# BUILD_DIR/e2e-screenshots, each worker's output to BUILD_DIR/e2e-logs. The exit status is
# pytest's (the first failing session's); "no tests ran" counts as a failure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir="$here/../../build/beta"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build_dir=$1
  shift
fi
build_dir=$(realpath "$build_dir")

if [ "$(id -u)" -ne 0 ]; then
  echo "tests/e2e/run.sh: run as root: the suite needs mount and network namespaces" >&2
  exit 1
fi
if [ ! -x "$build_dir/quorbit-desktop" ]; then
  echo "tests/e2e/run.sh: no program at $build_dir/quorbit-desktop; build it first" >&2
  exit 1
fi

"$here/install-page-libraries.sh"

cd "$here"
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 -m harness.parallel "$build_dir" "$@"
