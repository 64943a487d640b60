#!/usr/bin/env bash
# clang-tidy with the root .clang-tidy (every finding is an error) over each source a configured
# build compiles, as many files at once as there are CPUs. Prints every finding with its file,
# line and check, and exits non-zero when there is one.
#
# Usage: scripts/tidy.sh [build folder [folder...]]   (default build/asan, every source; it needs
#   compile_commands.json). Folders given after the build folder (app platform) narrow the run to
#   the sources below them: make test checks the server's code that way, `make tidy` everything.
#
# The build's commands are g++'s, while clang-tidy is clang 14: options only g++ knows are let
# pass, and tests/fuzz/compat supplies the <source_location> clang 14 cannot compile from
# libstdc++ 12. Each file's report is kept in <build folder>/tidy/.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

build="${1:-build/asan}"
if [ $# -gt 0 ]; then shift; fi
only=("$@")
commands="$build/compile_commands.json"
if [ ! -f "$commands" ]; then
  echo "scripts/tidy.sh: $commands not found (configure the build first: cmake --preset asan)" >&2
  exit 2
fi
reports="$build/tidy"
rm -rf "$reports"
mkdir -p "$reports"

# One file: its report is kept only when clang-tidy finds something or fails. Run by xargs.
# shellcheck disable=SC2317
tidy_one() {
  local source=$1 report
  report="$reports/$(tr / _ <<<"${source#"$PWD"/}").log"
  if ! clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option \
    --extra-arg-before="-I$PWD/tests/fuzz/compat" "$source" >"$report" 2>&1; then
    echo "$source" >>"$report"
    return 0
  fi
  rm -f "$report"
}
export -f tidy_one
export build reports

# CMake writes one "file" line per entry.
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$commands" | sort -u)
if [ ${#only[@]} -gt 0 ]; then
  kept=()
  for source in "${sources[@]}"; do
    for folder in "${only[@]}"; do
      if [[ "$source" == "$PWD/${folder%/}/"* ]]; then
        kept+=("$source")
        break
      fi
    done
  done
  sources=("${kept[@]}")
fi
if [ ${#sources[@]} -eq 0 ]; then
  echo "scripts/tidy.sh: no sources in $commands" >&2
  exit 2
fi

start=$SECONDS
# shellcheck disable=SC2016 # $1 is the argument of the inner shell
printf '%s\0' "${sources[@]}" | xargs -0 -r -P "$(nproc)" -n 1 bash -c 'tidy_one "$1"' _
elapsed=$((SECONDS - start))
# `times` in this shell: its second line is what the finished child processes used.
times >"$reports/times"
cpu=$(tail -n 1 "$reports/times")
rm -f "$reports/times"

shopt -s nullglob
failed=("$reports"/*.log)
echo "clang-tidy: ${#sources[@]} files in ${elapsed} s on $(nproc) CPUs (CPU time of the checks, user and system: $cpu)"
if [ ${#failed[@]} -eq 0 ]; then
  exit 0
fi
# A finding in a header shows up once for every file that includes it.
grep -h -E '(error|warning): .*\[[^]]+\]$' "${failed[@]}" | sed "s|^$PWD/||" | sort -u
grep -L -E '(error|warning): .*\[[^]]+\]$' "${failed[@]}" | while read -r report; do
  echo "clang-tidy failed on $(tail -n 1 "$report"):"
  head -n 20 "$report"
done
echo "clang-tidy: findings in ${#failed[@]} of ${#sources[@]} files (reports: $reports/)"
exit 1
