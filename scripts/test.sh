#!/usr/bin/env bash
# Everything `make test` does: installs what is missing, builds the sanitizer preset and the front
# end, checks the formatting, runs the unit tests (server and front end), fuzzes the markup check
# for a minute, starts a throwaway MariaDB instance and runs the end-to-end and browser tests
# against it. Exits non-zero when anything fails or when no test ran.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1
scripts/frontend.sh || exit 1

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0

echo "== formatting"
if ! git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror; then
  echo "clang-format: the files above are not formatted (run: make format)"
  status=1
fi

echo "== unit tests"
ctest --preset asan --no-tests=error -j "$(nproc)" || status=1

echo "== front-end unit tests"
npm --prefix frontend test --silent || status=1

echo "== fuzzing the markup check"
scripts/fuzz.sh 60 || status=1

echo "== test database"
# A throwaway MariaDB instance for the end-to-end tests, in a fresh folder on a free port; it is
# stopped and removed however this script ends.
db_dir=$(mktemp -d "${TMPDIR:-/tmp}/brevando-test-db.XXXXXX") || exit 1
stop_test_db() {
  scripts/db.sh stop "$db_dir" || echo "could not stop the test database in $db_dir"
  rm -rf "$db_dir"
}
trap stop_test_db EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Another program may take the chosen port before the server binds it; a new port then helps.
db_started=0
for _ in 1 2 3; do
  db_port=$(free_port) || break
  if scripts/db.sh start "$db_dir" "$db_port"; then
    db_started=1
    break
  fi
done
if [ "$db_started" -eq 1 ]; then
  while IFS='=' read -r name value; do
    export "BREVANDO_TEST_${name}=${value}"
  done < <(scripts/db.sh env "$db_dir" "$db_port")
  export BREVANDO_TEST_DB_DATADIR="$db_dir"
else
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
