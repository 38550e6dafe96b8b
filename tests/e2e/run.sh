#!/usr/bin/env bash
# Runs the end-to-end suite against the real program, as root (for the private mount and network
# namespaces):
#
#   tests/e2e/run.sh [BUILD_DIR] [PYTEST_ARGUMENT...]     BUILD_DIR defaults to build/beta
#
# The suite runs in an X11 session (Xvfb with openbox), then in a Wayland session (headless sway),
# then the tests that depend on GNOME in a GNOME session (headless GNOME Shell); `--session x11`,
# `--session wayland` or `--session gnome` among the pytest arguments runs it in that one only.
# The test hosts resolve to the suite's own loopback and a test CA made now is trusted, inside the
# suite's own namespaces only (harness/sandbox.py). Screenshots of failed tests go to
# BUILD_DIR/e2e-screenshots. The exit status is pytest's (the first failing run's); "no tests ran"
# counts as a failure.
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

sessions=(--session=x11 --session=wayland --session=gnome)
for argument in "$@"; do
  case $argument in
    --session|--session=*) sessions=("") ;;
  esac
done

cd "$here"
status=0
for session in "${sessions[@]}"; do
  [ -z "$session" ] || echo "== end-to-end tests, ${session#--session=} session"
  run_status=0
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m harness.sandbox \
    /usr/bin/python3 -m pytest -p no:cacheprovider --rootdir="$here" --build-dir="$build_dir" \
    ${session:+"$session"} "$@" || run_status=$?
  if [ "$run_status" -eq 5 ] && [ "$session" = --session=gnome ] && [ "${#sessions[@]}" -gt 1 ] && [ $# -gt 0 ]; then
    # The GNOME session runs only the tests that depend on GNOME; a selection may hold none.
    echo "tests/e2e/run.sh: none of the selected tests depend on GNOME"
    run_status=0
  elif [ "$run_status" -eq 5 ]; then
    echo "tests/e2e/run.sh: pytest collected no tests; that is a failure here" >&2
  fi
  [ "$status" -ne 0 ] || status=$run_status
done
exit "$status"
