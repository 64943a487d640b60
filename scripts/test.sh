#!/usr/bin/env bash
# Everything `make test` does: installs what is missing, builds the sanitizer preset and the front
# end, checks the formatting, clang-tidy and shellcheck, runs the unit tests (server and front
# end), fuzzes every parser for 30 s each, starts a throwaway MariaDB instance and runs the
# end-to-end and browser tests against it. Exits non-zero when anything fails or when no test ran.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/install-deps.sh || exit 1
# node and npm for the front end and the browser tests (.tools/node when the machine's is too old).
. scripts/node-env.sh
[ "$node_env_ready" -eq 0 ] || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1
scripts/frontend.sh || exit 1

. scripts/test-db.sh

status=0

echo "== formatting"
if ! git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror; then
  echo "clang-format: the files above are not formatted (run: make format)"
  status=1
fi

echo "== shellcheck"
scripts/shellcheck.sh || status=1

echo "== clang-tidy"
# The server's code; `make tidy` checks the tests too (about twice the CPU time).
scripts/tidy.sh build/asan app platform || status=1

echo "== unit tests"
ctest --preset asan --no-tests=error -j "$(nproc)" || status=1

echo "== front-end unit tests"
npm --prefix frontend test --silent || status=1

echo "== front-end lint and formatting"
npm --prefix frontend run --silent lint || status=1
npm --prefix frontend run --silent format:check || status=1

echo "== fuzzing the parsers"
scripts/fuzz.sh 30 || status=1

echo "== test database"
if ! start_test_db; then
  echo "the test database did not start; tests that need it will fail"
  status=1
fi

echo "== end-to-end tests"
BREVANDO_BIN="$PWD/build/asan/brevando" \
BREVANDO_SUPPORT_DIR="$PWD/build/asan/tests" \
  /usr/bin/python3 -m pytest tests/e2e -q -p no:cacheprovider "$@" || status=1

echo "== browser tests"
BREVANDO_BIN="$PWD/build/asan/brevando" \
  /usr/bin/python3 -m pytest tests/browser -q -p no:cacheprovider || status=1

exit $status
