#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of untrusted input (tests/fuzz/<name>_fuzz.cpp) with
# clang (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer) and runs each for a bounded
# time over its seed corpus, as many at once as there are CPUs. Every target also traps when the
# code breaks one of its promises (round trips, normal forms, agreement between parsers), so any
# crash, leak, hang, sanitizer report or broken invariant makes this script exit non-zero, naming
# the target and the input that did it.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]   (default 30 s each, every target)
#   Targets: path query cookie form json dotenv config language jwt xhtml translate request proposal
#   `make fuzz` runs every target longer (scripts/fuzz.sh 300).
#
# Build folder: build/fuzz, or FUZZ_BUILD_DIR when set. It holds the targets, the inputs each run
# found worth keeping (corpus/<target>/; the checked-in seeds in tests/fuzz/corpus/<target>/ are
# only read), the inputs that broke something (artifacts/<target>/) and each run's log
# (logs/<target>.log). A crash is replayed with: <build folder>/<target>_fuzz <artifact>.
#
# The targets are built by the CMake preset fuzz (tests/fuzz/CMakeLists.txt: each target from the
# few sources it needs, and its -max_len).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
if [ $# -gt 0 ]; then shift; fi
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target] [target...]" >&2
  exit 2
fi
out="${FUZZ_BUILD_DIR:-build/fuzz}"
jobs="$(nproc)"

# lld, unlike the GNU linker, drops the unused code of a source together with the references
# it makes (see tests/fuzz/CMakeLists.txt).
if ! command -v ld.lld >/dev/null 2>&1; then
  echo "scripts/fuzz.sh: ld.lld not found; the fuzz build needs the Debian package lld" >&2
  exit 1
fi
mkdir -p "$out/logs"

# The preset's build folder is build/fuzz; another one is given to CMake instead.
configure=(cmake --preset fuzz)
build=(cmake --build --preset fuzz)
if [ "$out" != build/fuzz ]; then
  configure+=(-B "$out")
  build=(cmake --build "$out")
fi
build_start=$SECONDS
if ! "${configure[@]}" >"$out/logs/configure.log" 2>&1; then
  cat "$out/logs/configure.log" >&2
  echo "FUZZ BUILD FAILED: cmake --preset fuzz (log: $out/logs/configure.log)" >&2
  exit 1
fi

# The targets and the -max_len of each, as tests/fuzz/CMakeLists.txt declares them.
declare -A max_len
all=()
while read -r name len; do
  all+=("$name")
  max_len[$name]="$len"
done <"$out/fuzz_targets.txt"

selected=()
for name in "$@"; do
  name="${name%_fuzz}"
  if [ -z "${max_len[$name]:-}" ]; then
    echo "scripts/fuzz.sh: unknown target \"$name\" (targets: ${all[*]})" >&2
    exit 2
  fi
  selected+=("$name")
done
if [ ${#selected[@]} -eq 0 ]; then selected=("${all[@]}"); fi

targets=()
for name in "${selected[@]}"; do targets+=("${name}_fuzz"); done
if ! "${build[@]}" -j "$jobs" --target "${targets[@]}" >"$out/logs/build.log" 2>&1; then
  grep -E -A 4 'error|undefined' "$out/logs/build.log" | head -n 80 >&2 || true
  echo "FUZZ BUILD FAILED (full log: $out/logs/build.log)" >&2
  exit 1
fi
echo "fuzz targets built in $((SECONDS - build_start)) s: ${selected[*]}"

# Sanitizer reports go to the log; UBSan stops at the first one so that the input is kept.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local name=$1
  local log="$out/logs/$name.log"
  local dict=() seeds=()
  if [ -f "tests/fuzz/$name.dict" ]; then dict=(-dict="tests/fuzz/$name.dict"); fi
  if [ -d "tests/fuzz/corpus/$name" ]; then seeds=("tests/fuzz/corpus/$name"); fi
  mkdir -p "$out/corpus/$name" "$out/artifacts/$name" "$out/tmp/$name"
  # Files a target makes for itself stay in the build folder, also when a run is killed.
  TMPDIR="$out/tmp/$name" "$out/${name}_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -max_len="${max_len[$name]}" -print_final_stats=1 -artifact_prefix="$out/artifacts/$name/" \
    "${dict[@]}" "$out/corpus/$name" "${seeds[@]}" >"$log" 2>&1 &
  local fuzzer=$!
  # Stopping this runner stops its fuzzer too.
  trap 'kill "$fuzzer" 2>/dev/null; exit 143' TERM
  local rc=0
  wait "$fuzzer" || rc=$?
  echo "$rc" >"$out/logs/$name.rc"
}

pids=()  # the runners started so far
# shellcheck disable=SC2317 # run by the traps below
stop_runs() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait || true
}
trap 'stop_runs; exit 130' INT
trap 'stop_runs; exit 143' TERM

echo "fuzzing ${#selected[@]} target(s) for $seconds s each, up to $jobs at a time"
running=0
for name in "${selected[@]}"; do
  rm -f "$out/logs/$name.rc"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  pids+=($!)
  running=$((running + 1))
done
wait || true
trap - INT TERM

status=0
for name in "${selected[@]}"; do
  log="$out/logs/$name.log"
  rc=$(cat "$out/logs/$name.rc" 2>/dev/null || echo "none")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  progress=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -E -n 's/.* cov: ([0-9]+).*/\1/p' <<<"$progress")
  ft=$(sed -E -n 's/.* ft: ([0-9]+).*/\1/p' <<<"$progress")
  corp=$(sed -E -n 's/.* corp: ([0-9]+).*/\1/p' <<<"$progress")
  reported=$(grep -E -m 1 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)' \
    "$log" || true)
  if [ "$rc" = 0 ] && [ -z "$reported" ]; then
    echo "ok   $name: ${runs:-?} runs, cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?} inputs"
    continue
  fi
  status=1
  artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  what=$(grep -E -m 1 '^SUMMARY: |ERROR: libFuzzer: |runtime error:' "$log" || true)
  echo "FAIL $name (exit $rc): ${what:-see log}"
  echo "     input: ${artifact:-none written}; log: $log"
  if [ -n "$artifact" ]; then echo "     replay: $out/${name}_fuzz $artifact"; fi
done
exit "$status"
