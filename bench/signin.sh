#!/usr/bin/env bash
# Sign-in throughput against the bcrypt bound, now one scenario of `make bench`:
#   bench/signin.sh [server cores] [connections]
# runs only that scenario, with the server pinned to the given number of cores and wrk on the
# others (see bench/bench.py for the settings).
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_CORES=${1:-2} BENCH_PIN=1 BENCH_CONNECTIONS=${2:-16} BENCH_SCENARIOS=login \
  exec bench/run.sh
