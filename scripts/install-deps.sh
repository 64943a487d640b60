#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Brevando needs,
# and only those that are missing. Safe to run again; quiet when nothing is missing.
# With --bench it installs the benchmark's packages instead (`make bench` runs both).
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy shellcheck
  # libraries
  libboost1.81-dev libboost-context1.81-dev libboost-json1.81-dev
  libssl-dev libmariadb-dev libgit2-dev libcurl4-openssl-dev libpcre2-dev libcrypt-dev
  # unit tests
  libgtest-dev googletest
  # fuzzing (clang with its libFuzzer and sanitizer runtimes; lld drops unused code at link time)
  clang libclang-rt-14-dev lld
  # database for running and testing
  mariadb-server mariadb-client
  # the loopback cluster of `make cluster` and its tests: Galera for three database nodes, whose
  # full state transfer is mariabackup's over socat (the script finds sockets with ss), and
  # nginx in front of the servers
  galera-4 mariadb-backup socat iproute2 nginx
  # black-box tests
  python3 python3-pytest python3-requests python3-pymysql python3-aiosmtpd python3-jwt
  # TLS trust store for outbound connections
  ca-certificates
  # the back-office front end: its build and its browser tests. Debian's Node.js is older than
  # the front end's tools need; scripts/node-env.sh then installs a pinned one into .tools/node.
  # Chromium keeps its sandbox as an ordinary user through the setuid helper chromium-sandbox,
  # also where unprivileged user namespaces are unavailable (containers, chroots, hardened hosts).
  nodejs chromium chromium-sandbox
)
# Some Node.js packages carry npm themselves, and Debian's own npm package would then bring back
# Debian's older Node.js; so npm is asked for only when the command is missing.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

# `make bench` only (scripts/install-deps.sh --bench): the reference server (in the main list too,
# for the cluster tests) and the load generator, which building and testing do not need.
bench_packages=(nginx wrk)
if [ "${1:-}" = --bench ]; then
  packages=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
