#!/usr/bin/env bash
# Runs the end-to-end suite against the real program, as root (for the private mount and network
# namespaces):
#
#   tests/e2e/run.sh [BUILD_DIR] [PYTEST_ARGUMENT...]     BUILD_DIR defaults to build/beta
#
# The test hosts resolve to the suite's own loopback and a test CA made now is trusted, inside the
# suite's own namespaces only (harness/sandbox.py). Screenshots of failed tests go to
# BUILD_DIR/e2e-screenshots. The exit status is pytest's; "no tests ran" counts as a failure.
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
status=0
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m harness.sandbox \
  /usr/bin/python3 -m pytest -p no:cacheprovider --rootdir="$here" --build-dir="$build_dir" "$@" || status=$?
if [ "$status" -eq 5 ]; then
  echo "tests/e2e/run.sh: pytest collected no tests; that is a failure here" >&2
fi
exit "$status"
