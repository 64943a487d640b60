#!/usr/bin/env bash
# Everything `make run` does after the build: starts (or reuses) the development database in
# .data/mariadb, writes a development .env on first use, and starts the release server from the
# repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

db_dir="$PWD/.data/mariadb"
db_port="${DB_DEV_PORT:-3307}"

# The instance outlives the server, so the next `make run` finds it running and reuses it; stop
# it with: scripts/db.sh stop .data/mariadb
scripts/db.sh start "$db_dir" "$db_port"

random_hex() {
  od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'
}

if [ ! -e .env ]; then
  (
    umask 077
    {
      echo "# Development settings written by scripts/run.sh; edit freely, it is not rewritten."
      echo "# Every other variable keeps its default (see .env.example)."
      scripts/db.sh env "$db_dir" "$db_port"
      echo "APP_BASE_URL=http://127.0.0.1:3000"
      echo "AUTH_JWT_SECRET=$(random_hex 32)"
      echo "AUTH_JWT_EXPIRATION=900"
      echo "AUTH_REFRESH_EXPIRATION=604800"
    } >.env.tmp
    mv .env.tmp .env
  )
  echo "Wrote .env for the development database on 127.0.0.1:$db_port"
elif ! grep -qx "DB_PORT=$db_port" .env; then
  echo "Note: .env has its own database settings; the development database listens on" \
    "127.0.0.1:$db_port (its settings: scripts/db.sh env .data/mariadb $db_port)" >&2
fi

# A development server listens on loopback only unless told otherwise.
export SERVER_HOST="${SERVER_HOST:-127.0.0.1}"
export SERVER_PORT="${SERVER_PORT:-3000}"
exec build/release/brevando "$@"
