#!/usr/bin/env bash
# Everything `make run` does after the build: starts (or reuses) the development database in
# .data/mariadb, writes a development .env on first use, and starts the release server from the
# repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

# The back-office front end the server serves from assets/public/dist.
scripts/frontend.sh

db_dir="$PWD/.data/mariadb"
db_port="${DB_DEV_PORT:-3307}"

# The instance outlives the server, so the next `make run` finds it running and reuses it; stop
# it with: scripts/db.sh stop .data/mariadb
scripts/db.sh start "$db_dir" "$db_port"
scripts/db.sh load "$db_dir" brevando db/sample-products.sql

# The mail catcher (scripts/mailcatcher.py) takes every mail the server sends, keeps it in
# .data/mail and logs its links; like the database it outlives the server and is reused. Stop it
# with: kill "$(cat .data/mailcatcher.pid)"
mail_dir="$PWD/.data/mail"
mail_port="${MAIL_DEV_PORT:-2525}"
mail_pid_file="$PWD/.data/mailcatcher.pid"
mail_log="$PWD/.data/mailcatcher.log"

catcher_running() {
  local pid
  pid="$(cat "$mail_pid_file" 2>/dev/null)" || return 1
  # A pid the system has since given to another program does not count.
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
    grep -qa mailcatcher.py "/proc/$pid/cmdline" 2>/dev/null
}

if ! catcher_running; then
  rm -f "$mail_pid_file"
  mkdir -p "$mail_dir"
  nohup /usr/bin/python3 scripts/mailcatcher.py --port "$mail_port" --dir "$mail_dir" \
    --pid-file "$mail_pid_file" </dev/null >>"$mail_log" 2>&1 &
  catcher_pid=$!
  # The catcher writes its pid file once it listens; without it mail only fails to send.
  for _ in $(seq 100); do
    [ -s "$mail_pid_file" ] && break
    if ! kill -0 "$catcher_pid" 2>/dev/null; then
      echo "Warning: the mail catcher did not start (see $mail_log); mails will not be sent" >&2
      break
    fi
    sleep 0.1
  done
fi

random_hex() {
  od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'
}

# The value .env gives NAME (its first assignment, as the server reads it), quotes removed; empty
# when .env does not set it.
dotenv_value() {
  [ -f .env ] || return 0
  sed -n "s/^[[:space:]]*\(export[[:space:]]\{1,\}\)\{0,1\}$1[[:space:]]*[=:][[:space:]]*//p" .env |
    head -n1 | sed "s/[[:space:]]\{1,\}#.*//; s/^'\(.*\)'\$/\1/; s/^\"\(.*\)\"\$/\1/"
}

# The port the server will listen on: the environment's SERVER_PORT, else .env's, else 3000. A
# development server listens on loopback only unless the environment or .env say otherwise.
server_port="${SERVER_PORT:-$(dotenv_value SERVER_PORT)}"
server_port="${server_port:-3000}"
export SERVER_PORT="$server_port"
if [ -z "${SERVER_HOST+set}" ] && [ -z "$(dotenv_value SERVER_HOST)" ]; then
  export SERVER_HOST=127.0.0.1
fi

if [ ! -e .env ]; then
  (
    umask 077
    {
      echo "# Development settings written by scripts/run.sh; edit freely, it is not rewritten."
      echo "# Every other variable keeps its default (see .env.example)."
      scripts/db.sh env "$db_dir" "$db_port"
      # Mailed links point at the port this server listens on.
      echo "SERVER_PORT=$server_port"
      echo "APP_BASE_URL=http://127.0.0.1:$server_port"
      echo "AUTH_JWT_SECRET=$(random_hex 32)"
      echo "AUTH_JWT_EXPIRATION=900"
      echo "AUTH_REFRESH_EXPIRATION=604800"
      echo "EMAIL_ENABLED=true"
      echo "EMAIL_SMTP_HOST=127.0.0.1"
      echo "EMAIL_SMTP_PORT=$mail_port"
      # The catcher accepts any credentials.
      echo "EMAIL_SMTP_USER=brevando"
      echo "EMAIL_SMTP_PASSWORD=dev"
      echo "EMAIL_ADMIN=admin@brevando.local"
    } >.env.tmp
    mv .env.tmp .env
  )
  echo "Wrote .env for the development database on 127.0.0.1:$db_port and the server on port $server_port"
else
  if ! grep -qx "DB_PORT=$db_port" .env; then
    echo "Note: .env has its own database settings; the development database listens on" \
      "127.0.0.1:$db_port (its settings: scripts/db.sh env .data/mariadb $db_port)" >&2
  fi
  # Mailed links (verification, password reset) are built on APP_BASE_URL.
  base_url="${APP_BASE_URL:-$(dotenv_value APP_BASE_URL)}"
  base_port=$(printf '%s\n' "$base_url" | sed -n 's,^[A-Za-z][A-Za-z0-9+.-]*://[^/:]*:\([0-9][0-9]*\).*,\1,p')
  if [ -z "$base_port" ]; then
    case "$base_url" in
      https://*) base_port=443 ;;
      *) base_port=80 ;;
    esac
  fi
  if [ -n "$base_url" ] && [ "$base_port" != "$server_port" ]; then
    echo "Note: APP_BASE_URL is $base_url but the server listens on port $server_port;" \
      "mailed links point there (set APP_BASE_URL=http://127.0.0.1:$server_port in .env)" >&2
  fi
fi

# Show the caught mails' links here while the server runs (exec keeps this shell's pid, so tail
# ends with the server).
if [ -s "$mail_pid_file" ]; then
  echo "Mail catcher on 127.0.0.1:$mail_port: mails in .data/mail, their links below"
  tail -n0 -F --pid=$$ "$mail_log" 2>/dev/null &
fi
exec build/release/brevando "$@"
