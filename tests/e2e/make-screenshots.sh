#!/usr/bin/env bash
# Makes the screenshots that the channel's AppStream metadata names, of the program showing the
# demo admin, into packaging/screenshots/ (committed; software centres show them). As root, after
# building:
#
#   tests/e2e/make-screenshots.sh [BUILD_DIR]     BUILD_DIR defaults to build/beta
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(realpath "${1:-$here/../../build/beta}")
if [ "$(id -u)" -ne 0 ]; then
  echo "tests/e2e/make-screenshots.sh: run as root: the demo admin runs in private namespaces" >&2
  exit 1
fi
metainfo=("$build_dir"/packaging/*.metainfo.xml)
if [ ! -x "$build_dir/quorbit-desktop" ] || [ ! -f "${metainfo[0]}" ]; then
  echo "tests/e2e/make-screenshots.sh: build $build_dir first" >&2
  exit 1
fi

"$here/install-page-libraries.sh"
cd "$here"
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 -m harness.sandbox \
  /usr/bin/python3 -m harness.screenshots "$build_dir/quorbit-desktop" "${metainfo[0]}" \
  "$here/../../packaging/screenshots"
