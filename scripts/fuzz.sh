#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of untrusted input (tests/fuzz/<name>_fuzz.cpp) with
# clang (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer) and runs each for a bounded
# time over its seed corpus, as many at once as there are CPUs. Every target also traps when the
# code breaks one of its promises (round trips, normal forms, agreement between parsers), so any
# crash, leak, hang, sanitizer report or broken invariant makes this script exit non-zero, naming
# the target and the input that did it.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]   (default 30 s each, every target)
#   Targets: path query cookie form json dotenv config language jwt xhtml translate request
#   `make fuzz` runs every target longer (scripts/fuzz.sh 300).
#
# Build folder: build/fuzz, or FUZZ_BUILD_DIR when set. It holds the targets, the inputs each run
# found worth keeping (corpus/<target>/; the checked-in seeds in tests/fuzz/corpus/<target>/ are
# only read), the inputs that broke something (artifacts/<target>/) and each run's log
# (logs/<target>.log). A crash is replayed with: <build folder>/<target>_fuzz <artifact>.
#
# The targets are compiled from the few sources each needs, apart from the CMake build: shared
# sources once into objects, in parallel, by a Makefile generated into the build folder.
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

# Per target: its name, the -max_len for its inputs, and the sources it links besides
# tests/fuzz/<name>_fuzz.cpp. Lengths follow the limits the server puts on each input (4 KiB of
# request line and headers, token length, ...) or what a real input of that kind reaches.
http_core="platform/http/router.cpp platform/http/context.cpp platform/http/query.cpp
  platform/http/cookie.cpp platform/http/headers.cpp platform/core/error.cpp
  platform/log/log.cpp platform/log/stdout_buffer.cpp"
table=(
  "path 4096 $http_core platform/http/static_files.cpp"
  "query 4096 platform/http/query.cpp"
  "cookie 4096 platform/http/cookie.cpp"
  "form 65536 platform/http/binding.cpp platform/http/headers.cpp platform/http/query.cpp
    platform/core/error.cpp"
  "json 65536 platform/http/binding.cpp platform/http/headers.cpp platform/http/query.cpp
    platform/core/error.cpp"
  "dotenv 16384 platform/dotenv/dotenv.cpp platform/core/error.cpp"
  "config 4096 app/config/config.cpp platform/core/duration.cpp platform/core/error.cpp"
  "language 4096 $http_core app/delivery/middleware/language.cpp
    app/utils/i18n/translations_store.cpp app/utils/i18n/translation_tree.cpp
    platform/http/memory_file.cpp"
  "jwt 12288 platform/jwt/jwt.cpp platform/crypto/crypto.cpp platform/core/error.cpp
    app/service/authService/auth_service.cpp app/utils/i18n/translations_store.cpp
    app/utils/i18n/translation_tree.cpp platform/http/memory_file.cpp"
  "xhtml 65536 app/service/productDescriptionService/xhtml.cpp
    app/service/productDescriptionService/markup_safety.cpp platform/xml/tokenizer.cpp
    platform/core/error.cpp"
  "request 65536 platform/http/request_parser.cpp platform/http/framing.cpp
    platform/http/headers.cpp platform/http/byte_budget.cpp platform/http/temp_file.cpp
    platform/core/error.cpp"
  "translate 65536 app/service/productDescriptionService/translate.cpp
    app/service/productDescriptionService/product_description_service.cpp
    app/service/productDescriptionService/xhtml.cpp
    app/service/productDescriptionService/markup_safety.cpp platform/xml/tokenizer.cpp
    platform/core/error.cpp"
)

declare -A max_len sources
all=()
for row in "${table[@]}"; do
  read -r -d '' -a words <<<"$row" || true
  all+=("${words[0]}")
  max_len[${words[0]}]="${words[1]}"
  sources[${words[0]}]="tests/fuzz/${words[0]}_fuzz.cpp ${words[*]:2}"
done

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

# lld, unlike the GNU linker, drops the unused code of a source together with the references
# it makes (see the Makefile below).
if ! command -v ld.lld >/dev/null 2>&1; then
  echo "scripts/fuzz.sh: ld.lld not found; the fuzz build needs the Debian package lld" >&2
  exit 1
fi
mkdir -p "$out/logs"

# The Makefile is rewritten only when it changes, so that a changed flag or source list rebuilds
# (every object depends on it) and an unchanged one rebuilds only what was edited.
# The compat folder supplies <source_location>, which clang 14 cannot compile from libstdc++ 12.
# Sections are collected because some sources also hold code that reaches the database, the
# mailer or the thread pool; the targets never call it, and lld drops it with what it needs.
makefile="$out/Makefile"
{
  echo "# Generated by scripts/fuzz.sh; edit that script instead."
  echo "CXX := clang++"
  echo "SAN := -fsanitize=address,undefined -fno-sanitize-recover=undefined"
  echo "CXXFLAGS := -std=c++20 -g -O1 -fno-omit-frame-pointer \$(SAN) -fsanitize=fuzzer-no-link" \
    "-ffunction-sections -fdata-sections -Wall -Wextra -Wpedantic -Werror" \
    "-Wno-missing-field-initializers -Itests/fuzz/compat -I." \
    "-DBOOST_ASIO_NO_DEPRECATED -DBOOST_BEAST_USE_STD_STRING_VIEW"
  echo "LDFLAGS := \$(SAN) -fsanitize=fuzzer -fuse-ld=lld -Wl,--gc-sections -Wl,--as-needed"
  echo "LIBS := -lboost_json -lssl -lcrypto"
  echo "OUT := $out"
  objects=()
  for name in "${all[@]}"; do
    deps=()
    for src in ${sources[$name]}; do
      deps+=("\$(OUT)/obj/${src%.cpp}.o")
      objects+=("\$(OUT)/obj/${src%.cpp}.o")
    done
    echo "\$(OUT)/${name}_fuzz: ${deps[*]}"
    echo "	\$(CXX) \$(LDFLAGS) \$^ \$(LIBS) -o \$@"
  done
  echo "\$(OUT)/obj/%.o: %.cpp \$(OUT)/Makefile"
  echo "	@mkdir -p \$(@D)"
  echo "	\$(CXX) \$(CXXFLAGS) -MMD -MP -c \$< -o \$@"
  echo "-include \$(patsubst %.o,%.d,$(printf '%s\n' "${objects[@]}" | sort -u | tr '\n' ' '))"
} >"$makefile.new"
if cmp -s "$makefile.new" "$makefile"; then rm "$makefile.new"; else mv "$makefile.new" "$makefile"; fi

binaries=()
for name in "${selected[@]}"; do binaries+=("$out/${name}_fuzz"); done
build_start=$SECONDS
if ! make --no-print-directory -f "$makefile" -j "$jobs" "${binaries[@]}" >"$out/logs/build.log" 2>&1; then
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
