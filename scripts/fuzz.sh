#!/usr/bin/env bash
# Builds the libFuzzer target of the XHTML markup check with clang (AddressSanitizer, LeakSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time over the seed corpus. Exits non-zero
# when the build fails or the fuzzer finds a crash, a leak, a hang or a broken invariant; the
# input that did it is left in the artifacts folder of the build folder (build/fuzz, or
# FUZZ_BUILD_DIR when set).
#
# Usage: scripts/fuzz.sh [seconds]    (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
out="${FUZZ_BUILD_DIR:-build/fuzz}"
mkdir -p "$out/corpus" "$out/artifacts"

# The tokenizer and the check depend on nothing but the standard library and the error type,
# so the target is built from its few sources directly, apart from the CMake build.
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Wpedantic -Werror -I. \
  tests/fuzz/xhtml_fuzz.cpp \
  app/service/productDescriptionService/xhtml.cpp \
  platform/xml/tokenizer.cpp \
  platform/core/error.cpp \
  -o "$out/xhtml_fuzz"

# New inputs go to the first corpus folder, in the build tree; the checked-in seeds are only read.
"$out/xhtml_fuzz" \
  -max_total_time="$seconds" -timeout=5 -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
  "$out/corpus" tests/fuzz/corpus/xhtml
