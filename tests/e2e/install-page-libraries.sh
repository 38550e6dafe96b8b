#!/usr/bin/env bash
# Installs the browser libraries that the fixture admin serves to its pages (today pusher-js, the
# push client the real admin loads), at the versions package-lock.json pins, into
# tests/e2e/node_modules. Does nothing when they are installed and the lock file has not changed
# since. Needs node and npm (Debian: nodejs, npm) and the npm registry.
set -euo pipefail
cd "$(dirname "$0")"

installed=node_modules/.package-lock.json  # npm ci writes it last
if [ -f "$installed" ] && [ "$installed" -nt package-lock.json ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "tests/e2e/install-page-libraries.sh: npm is missing (Debian packages: nodejs npm)" >&2
  exit 1
fi
# Whatever npm is first on PATH (Debian's, or another install's) reads the same lock file; lifecycle
# scripts are not needed by these libraries, so no interpreter on PATH matters.
npm ci --ignore-scripts --no-audit --no-fund --no-update-notifier --loglevel=error
