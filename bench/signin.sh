#!/usr/bin/env bash
# Sign-in throughput against the bcrypt bound, in one run, on loopback:
#   bench/signin.sh [server cores] [connections]
# Starts a private MariaDB and the release server pinned to the given number of cores, creates
# one verified account, times one bcrypt comparison at cost 10 on this machine, then drives
# POST /api/v1/public/auth/login with wrk and prints both figures.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-2}
conns=${2:-16}
total=$(nproc)
if [ "$cores" -ge "$total" ]; then
  echo "need more than $cores cores (wrk runs on the others)"
  exit 1
fi
command -v wrk >/dev/null || { echo "wrk is missing: apt-get install wrk"; exit 1; }
cmake --preset release >/dev/null && cmake --build --preset release --target brevando >/dev/null

work=$(mktemp -d)
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
dbport=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  scripts/db.sh stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
scripts/db.sh start "$work/db" "$dbport" >/dev/null
env $(scripts/db.sh env "$work/db" "$dbport" | xargs) SERVER_HOST=127.0.0.1 SERVER_PORT="$port" \
  AUTH_JWT_SECRET=bench-secret AUTH_JWT_EXPIRATION=900 AUTH_REFRESH_EXPIRATION=3600 \
  taskset -c "0-$((cores - 1))" build/release/brevando >"$work/requests.log" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/health" >/dev/null && break; sleep 0.1; done

curl -sf -X POST "http://127.0.0.1:$port/api/v1/public/auth/register" -H 'Content-Type: application/json' \
  -d '{"email":"bench@brevando.test","password":"BenchPass123","confirm_password":"BenchPass123","first_name":"Bench","last_name":"Mark"}' >/dev/null
scripts/db.sh client "$work/db" brevando -e "UPDATE orvane_customers SET email_verified = 1"
hash=$(scripts/db.sh client "$work/db" brevando -N -e "SELECT password FROM orvane_customers LIMIT 1")

bcrypt_ms=$(HASH="$hash" taskset -c 0 /usr/bin/python3 -W ignore -c '
import crypt, os, time
h = os.environ["HASH"]
crypt.crypt("BenchPass123", h)
n = 20
t = time.perf_counter()
for _ in range(n):
    crypt.crypt("BenchPass123", h)
print("%.2f" % ((time.perf_counter() - t) / n * 1000))')

wrk_out=$(taskset -c "$cores-$((total - 1))" wrk -t4 -c"$conns" -d10s --latency -s bench/login.lua \
  "http://127.0.0.1:$port/api/v1/public/auth/login")
rps=$(echo "$wrk_out" | awk '/Requests\/sec/ {print $2}')
non2xx=$(echo "$wrk_out" | awk '/Non-2xx/ {print $NF}')
bound=$(/usr/bin/python3 -c "print('%.1f' % ($cores * 1000 / $bcrypt_ms))")
echo "server cores: $cores, connections: $conns"
echo "one bcrypt comparison (cost 10): $bcrypt_ms ms  -> bound: $bound sign-ins/s"
echo "measured: $rps sign-ins/s (non-2xx: ${non2xx:-0})"
/usr/bin/python3 -c "print('ratio measured/bound: %.2f' % ($rps / $bound))"
echo "$wrk_out" | grep -E '50%|99%'
