#!/usr/bin/env bash
# What `make soak` does: the set-up of scripts/test.sh (missing packages, the sanitizer build, a
# throwaway MariaDB instance), then only the soak of tests/e2e/test_soak.py, for the number of
# seconds given as the first argument (default 600). SOAK_BUILD_DIR chooses another build folder
# of the asan preset (default build/asan). BREVANDO_SOAK_REPORT, when set, names a file for the
# summary and the samples.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

seconds=${1:-600}
build_dir=${SOAK_BUILD_DIR:-build/asan}
case "$build_dir" in
  /*) ;;
  *) build_dir="$PWD/$build_dir" ;;
esac

scripts/install-deps.sh || exit 1
cmake --preset asan -B "$build_dir" >/dev/null || exit 1
cmake --build "$build_dir" || exit 1

. scripts/test-db.sh
if ! start_test_db; then
  echo "the soak database did not start"
  exit 1
fi

echo "== soak, ${seconds} s"
BREVANDO_SOAK_SECONDS="$seconds" \
BREVANDO_BIN="$build_dir/brevando" \
BREVANDO_SUPPORT_DIR="$build_dir/tests" \
  /usr/bin/python3 -m pytest tests/e2e/test_soak.py -q -p no:cacheprovider
