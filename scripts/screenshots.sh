#!/usr/bin/env bash
# What `make screenshots DIR=<folder>` does: the set-up of scripts/test.sh (missing packages, the
# sanitizer build, the front end, a throwaway MariaDB instance), then tests/browser/screenshots.py,
# which writes a PNG of every screen at a laptop's and a tablet's width into the folder given as
# the first argument (made when missing). Exits non-zero when a screen could not be taken.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: scripts/screenshots.sh <folder>   (or: make screenshots DIR=<folder>)" >&2
  exit 2
fi
mkdir -p "$1" || exit 1
folder=$(cd "$1" && pwd) || exit 1

scripts/install-deps.sh || exit 1
. scripts/node-env.sh
[ "$node_env_ready" -eq 0 ] || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1
scripts/frontend.sh || exit 1

. scripts/test-db.sh
if ! start_test_db; then
  echo "the database of the screenshots did not start"
  exit 1
fi

echo "== screenshots into $folder"
BREVANDO_SCREENSHOT_DIR="$folder" \
BREVANDO_BIN="$PWD/build/asan/brevando" \
  /usr/bin/python3 -m pytest tests/browser/screenshots.py -q -s -p no:cacheprovider
