#!/usr/bin/env bash
# `make bench`: installs the benchmark's packages when missing (scripts/install-deps.sh --bench),
# builds the release binary, and runs bench/bench.py, which prints the table and writes it to
# bench/results/<date>.md. Settings are environment variables, listed at the top of bench/bench.py;
# for example a 2-core figure on a larger machine:
#   BENCH_CORES=2 BENCH_PIN=1 make bench
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/system-path.sh
scripts/install-deps.sh
scripts/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
# The Node.js peer runs on the same Node.js as the front end's tools.
. scripts/node-env.sh
exec /usr/bin/python3 bench/bench.py
