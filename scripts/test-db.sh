# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/soak.sh: the sanitizer settings of test runs, and a
# throwaway MariaDB instance for the end-to-end tests.

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

stop_test_db() {
  [ -n "${test_db_dir:-}" ] || return 0
  scripts/db.sh stop "$test_db_dir" || echo "could not stop the test database in $test_db_dir"
  rm -rf "$test_db_dir"
}

# start_test_db: an instance in a fresh folder on a free port, stopped and removed however the
# calling script ends; exports BREVANDO_TEST_DB_* (and _DATADIR) for the tests. Fails when the
# instance did not start.
start_test_db() {
  test_db_dir=$(mktemp -d "${TMPDIR:-/tmp}/brevando-test-db.XXXXXX") || return 1
  trap stop_test_db EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # Another program may take the chosen port before the database binds it; a new port then helps.
  local port started=0
  for _ in 1 2 3; do
    port=$(free_port) || break
    if scripts/db.sh start "$test_db_dir" "$port"; then
      started=1
      break
    fi
  done
  [ "$started" -eq 1 ] || return 1
  local name value
  while IFS='=' read -r name value; do
    export "BREVANDO_TEST_${name}=${value}"
  done < <(scripts/db.sh env "$test_db_dir" "$port")
  export BREVANDO_TEST_DB_DATADIR="$test_db_dir"
}
