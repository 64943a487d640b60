#!/usr/bin/env bash
# Everything `make test` does: installs what is missing, builds the sanitizer preset, checks the
# formatting, runs the unit tests and the end-to-end tests. Exits non-zero when anything fails or
# when no test ran.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1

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

echo "== end-to-end tests"
BREVANDO_BIN="$PWD/build/asan/brevando" \
BREVANDO_SUPPORT_DIR="$PWD/build/asan/tests" \
  /usr/bin/python3 -m pytest tests/e2e -q -p no:cacheprovider "$@" || status=1

exit $status
