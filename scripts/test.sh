#!/usr/bin/env bash
# Runs every test of Quorbit Desktop, as root on a Debian 12 machine: installs what is missing,
# builds the beta channel and runs its unit tests, builds the unit tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them, checks that the production
# channel builds, checks both channels' install trees and Debian packages, then runs the
# end-to-end suite against the real program, in an X11 session, a Wayland one (sway) and, for what
# depends on the desktop, a GNOME Shell one.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Objects compiled before, in this clone or another (CI's fresh clone on a machine that built),
# come from ccache: paths inside the tree are hashed relative to it, and the build folder's own
# path is not hashed (debug information then names the first clone's folders, which tests ignore).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

echo "== beta build and unit tests"
cmake --preset beta
cmake --build --preset beta
ctest --preset beta

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan --target quorbit_unit_tests url_tests quorbit-config-compiler quorbit-url-check
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan

echo "== production channel builds"
cmake --preset production
cmake --build --preset production --target quorbit-desktop quorbit-desktop-data

echo "== install trees and Debian packages of both channels"
/usr/bin/python3 -m pytest -p no:cacheprovider tests/packaging --build-dir build/beta --build-dir build/production

echo "== end-to-end tests (X11, Wayland and GNOME Shell, side by side)"
tests/e2e/run.sh build/beta
