#!/usr/bin/env bash
# The whole topology on loopback: a database (three MariaDB Galera nodes, or one MariaDB), N
# Brevando nodes and nginx in front, all processes of the calling user, on 127.0.0.1 only, with
# every process's pid in a file of the cluster's folder.
#
#   scripts/cluster.sh up <dir>              start everything; returns once nginx answers and every
#                                            node's /ready is 200; writes <dir>/cluster.env
#   scripts/cluster.sh down <dir>            stop everything <dir>'s pid files name, and wait
#   scripts/cluster.sh run <dir>             up, print the addresses and the administrator's
#                                            sign-in, wait for Ctrl-C or SIGTERM, then down
#   scripts/cluster.sh status <dir>          one line per process: name, pid, running or stopped
#   scripts/cluster.sh stop-node <dir> <n> [signal]   stop Brevando node n (default TERM)
#   scripts/cluster.sh start-node <dir> <n>  start Brevando node n again and wait for its /ready
#   scripts/cluster.sh stop-db <dir> <n>     stop database node n
#   scripts/cluster.sh start-db <dir> <n>    start database node n again (it rejoins the cluster)
#
# Settings (environment, read by `up` and kept in <dir>/settings.env for the other commands):
# CLUSTER_NODES (3, 1..3), CLUSTER_DB (galera or single), CLUSTER_PORT_BASE (4400: nginx on
# BASE, node n on BASE+n, database node n on BASE+10+n, its Galera group, IST and SST ports on
# BASE+20+n, BASE+30+n, BASE+40+n), CLUSTER_BIN (build/release/brevando), CLUSTER_NODE_CPUS,
# CLUSTER_DB_CPUS (one taskset CPU list per node, separated by spaces), CLUSTER_NGINX_CPUS,
# CLUSTER_NGINX_WORKERS (1), CLUSTER_NODE_ENV (a file of KEY=VALUE lines for every node).
#
# The Galera and nginx settings are deploy/galera/brevando.cnf and deploy/nginx/brevando.conf,
# the files docs/deployment.md shows, with their @NAMES@ filled in for loopback.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/system-path.sh"
ADDRESS=127.0.0.1
READY_TIMEOUT=90
STOP_TIMEOUT=20
ADMIN_EMAIL=admin@cluster.test

die() {
  echo "cluster.sh: $*" >&2
  exit 1
}

usage() {
  # The comment at the top of this file.
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
}

absolute_dir() {
  [ -n "$1" ] || die "the cluster folder must not be empty"
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$PWD/$1" ;;
  esac
}

number_in() {
  local value=$1 low=$2 high=$3 what=$4
  case "$value" in
    '' | *[!0-9]*) die "$what must be a number, got '$value'" ;;
  esac
  if [ "$value" -lt "$low" ] || [ "$value" -gt "$high" ]; then
    die "$what must be $low..$high, got $value"
  fi
}

random_hex() {
  od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'
}

# --- settings ---

# Reads the settings `up` kept, or takes them from the environment when there are none yet.
load_settings() {
  if [ -f "$DIR/settings.env" ]; then
    # shellcheck disable=SC1091
    . "$DIR/settings.env"
    return 0
  fi
  NODES=${CLUSTER_NODES:-3}
  DB_KIND=${CLUSTER_DB:-galera}
  BASE=${CLUSTER_PORT_BASE:-4400}
  BIN=$(absolute_dir "${CLUSTER_BIN:-$ROOT/build/release/brevando}")
  NODE_CPUS=${CLUSTER_NODE_CPUS:-}
  DB_CPUS=${CLUSTER_DB_CPUS:-}
  NGINX_CPUS=${CLUSTER_NGINX_CPUS:-}
  NGINX_WORKERS=${CLUSTER_NGINX_WORKERS:-1}
  NODE_ENV=${CLUSTER_NODE_ENV:-}
  [ -z "$NODE_ENV" ] || NODE_ENV=$(absolute_dir "$NODE_ENV")
}

check_settings() {
  number_in "$NODES" 1 3 CLUSTER_NODES
  number_in "$BASE" 1 65490 CLUSTER_PORT_BASE
  number_in "$NGINX_WORKERS" 1 64 CLUSTER_NGINX_WORKERS
  case "$DB_KIND" in
    galera | single) ;;
    *) die "CLUSTER_DB must be galera or single, got '$DB_KIND'" ;;
  esac
  [ -x "$BIN" ] || die "no server binary at $BIN (build it: make release)"
  [ -z "$NODE_ENV" ] || [ -r "$NODE_ENV" ] || die "cannot read CLUSTER_NODE_ENV $NODE_ENV"
  command -v nginx >/dev/null || die "nginx is not installed (scripts/install-deps.sh installs it)"
  if [ "$DB_KIND" = galera ]; then
    [ -r "$GALERA_PROVIDER" ] || die "no Galera library at $GALERA_PROVIDER (install galera-4)"
  fi
}

save_settings() {
  local name
  {
    for name in NODES DB_KIND BASE BIN NODE_CPUS DB_CPUS NGINX_CPUS NGINX_WORKERS NODE_ENV; do
      printf '%s=%q\n' "$name" "${!name}"
    done
  } >"$DIR/settings.env"
}

db_count() {
  if [ "$DB_KIND" = galera ]; then echo 3; else echo 1; fi
}

# The database node Brevando node n uses: its own with Galera, the one with a single database.
db_of_node() {
  if [ "$DB_KIND" = galera ]; then echo "$1"; else echo 1; fi
}

# The n-th word of a space-separated CPU list, or nothing.
cpus_of() {
  local list=$1 n=$2
  # shellcheck disable=SC2086
  set -- $list
  [ "$n" -le $# ] || return 0
  printf '%s\n' "${!n}"
}

# Runs a command in a session of its own, so that a Ctrl-C in the terminal reaches this script
# only and `down` stops everything in order, and pinned to a CPU list when one is given. setsid
# (called by a process that leads no group) and taskset replace themselves by the command, so
# the pid stays the command's.
pinned() {
  local cpus=$1
  shift
  if [ -n "$cpus" ]; then
    exec setsid taskset -c "$cpus" "$@"
  fi
  exec setsid "$@"
}

# --- processes ---

# Whether pid $1 is a live process (not a zombie) whose name is $2.
alive_as() {
  local pid=$1 name=$2 state comm
  [ -n "$pid" ] && [ -r "/proc/$pid/stat" ] || return 1
  state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ "$state" != Z ] || return 1
  comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
  [ "$comm" = "${name:0:15}" ]
}

pid_in() {
  [ -f "$1" ] || return 0
  tr -dc '0-9' <"$1"
}

# Stops the process of pid file $1 named $2 with signal $3, waits for it (KILL after
# STOP_TIMEOUT) and removes the pid file.
stop_pid_file() {
  local file=$1 name=$2 signal=${3:-TERM} pid deadline
  pid=$(pid_in "$file")
  if ! alive_as "$pid" "$name"; then
    rm -f "$file"
    return 0
  fi
  kill "-$signal" "$pid" 2>/dev/null || true
  deadline=$((SECONDS + STOP_TIMEOUT))
  while alive_as "$pid" "$name"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "cluster.sh: $name (pid $pid) still runs after ${STOP_TIMEOUT}s; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.2
      break
    fi
    sleep 0.05
  done
  rm -f "$file"
}

# The HTTP status of a GET of $1, or 000 when there is no answer.
http_status() {
  /usr/bin/python3 - "$1" <<'PY' 2>/dev/null || echo 000
import sys, urllib.request, urllib.error
try:
    print(urllib.request.urlopen(sys.argv[1], timeout=5).status)
except urllib.error.HTTPError as e:
    print(e.code)
except Exception:
    print("000")
PY
}

# Waits until GET $1 answers 200 while the process of pid $2 named $3 lives.
wait_for_200() {
  local url=$1 pid=$2 name=$3 log=$4 deadline
  deadline=$((SECONDS + READY_TIMEOUT))
  until [ "$(http_status "$url")" = 200 ]; do
    if ! alive_as "$pid" "$name"; then
      echo "cluster.sh: $name exited while starting; last lines of $log:" >&2
      tail -n 25 "$log" >&2 || true
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "cluster.sh: $url did not answer 200 within ${READY_TIMEOUT}s; last lines of $log:" >&2
      tail -n 25 "$log" >&2 || true
      return 1
    fi
    sleep 0.2
  done
}

# --- the database ---

GALERA_PROVIDER=/usr/lib/galera/libgalera_smm.so

db_dir() { printf '%s/db%s\n' "$DIR" "$1"; }
db_port() { echo $((BASE + 10 + $1)); }

# deploy/galera/brevando.cnf for database node n on loopback.
write_galera_options() {
  local n=$1 peers='' i
  for i in 1 2 3; do
    peers="$peers${peers:+,}$ADDRESS:$((BASE + 20 + i))"
  done
  sed -e "s|@ADDRESS@|$ADDRESS|g" -e "s|@PEERS@|$peers|g" -e "s|@NAME@|db$n|g" \
    -e "s|@GROUP_PORT@|$((BASE + 20 + n))|g" -e "s|@IST_PORT@|$((BASE + 30 + n))|g" \
    -e "s|@SST_PORT@|$((BASE + 40 + n))|g" \
    -e "s|gcache.size=[0-9A-Za-z]*|gcache.size=32M|" \
    "$ROOT/deploy/galera/brevando.cnf" >"$(db_dir "$n")/galera.cnf"
  if grep -q '^[^#]*@[A-Z_]*@' "$(db_dir "$n")/galera.cnf"; then
    die "deploy/galera/brevando.cnf has a placeholder this script does not fill in"
  fi
}

# Starts database node n. With Galera, `bootstrap` makes it a new cluster's first node, and
# `provision` loads the schema and the texts (once, on the first node: the others receive them).
start_db() {
  local n=$1 bootstrap=${2:-} provision=${3:-} dir args=() cpus
  dir=$(db_dir "$n")
  mkdir -p "$dir"
  chmod 700 "$dir"
  # Every node has the app user's one password: the accounts are replicated.
  (umask 077 && cp "$DIR/db.password" "$dir/brevando.password")
  [ -n "$provision" ] || args+=(--no-provision)
  if [ "$DB_KIND" = galera ]; then
    write_galera_options "$n"
    args+=(--options="$dir/galera.cnf")
  fi
  args+=("$dir" "$(db_port "$n")")
  if [ -n "$bootstrap" ]; then
    # A cluster stopped as a whole: its node 1 stopped last (down stops it last) and may start it
    # again; after a crash Galera does not know which node is newest, and node 1 is taken.
    if [ -f "$dir/data/grastate.dat" ] && grep -q '^safe_to_bootstrap: 0' "$dir/data/grastate.dat"; then
      echo "cluster.sh: database node 1 did not stop last; starting the cluster from its data" >&2
      sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$dir/data/grastate.dat"
    fi
    args+=(--wsrep-new-cluster)
  fi
  cpus=$(cpus_of "$DB_CPUS" "$n")
  # In a session of its own, as the other processes (see pinned); the server inherits it.
  if [ -n "$cpus" ]; then
    setsid taskset -c "$cpus" "$ROOT/scripts/db.sh" start "${args[@]}"
  else
    setsid "$ROOT/scripts/db.sh" start "${args[@]}"
  fi
}

db_client() {
  "$ROOT/scripts/db.sh" client "$(db_dir 1)" "$@"
}

# The administrator: an active, confirmed account with the role admin and a password kept in
# <dir>/admin.password, made (or reset) with SQL like scripts/make-admin.sh.
ensure_admin() {
  local password hash
  password=$(cat "$DIR/admin.password")
  hash=$(/usr/bin/python3 -W ignore -c '
import crypt, sys
print(crypt.crypt(sys.stdin.read().rstrip("\n"), crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10)))' <<<"$password" |
    tr -d '\n') || die "could not hash the administrator's password"
  [ -n "$hash" ] || die "could not hash the administrator's password"
  db_client --database=brevando <<EOF
INSERT INTO orvane_customers (email, password, first_name, last_name, role, is_active, email_verified)
VALUES ('$ADMIN_EMAIL', '$hash', 'Cluster', 'Administrator', 'admin', 1, 1)
ON DUPLICATE KEY UPDATE password = VALUES(password), role = 'admin', is_active = 1,
  email_verified = 1, deleted_at = NULL;
EOF
}

# --- the Brevando nodes ---

node_dir() { printf '%s/node%s\n' "$DIR" "$1"; }
node_port() { echo $((BASE + $1)); }
bin_name() { basename "$BIN"; }

# The node's settings file: what a single server's .env holds, and what a node behind a balancer
# adds (its own port and database node, the balancer trusted, frequent checks for reloads).
write_node_env() {
  local n=$1 dir db
  dir=$(node_dir "$n")
  db=$(db_of_node "$n")
  (
    umask 077
    {
      echo "# Written by scripts/cluster.sh on every start of the node; edits are lost."
      echo "SERVER_HOST=$ADDRESS"
      echo "SERVER_PORT=$(node_port "$n")"
      # Every connection comes from the balancer.
      echo "SERVER_MAX_CONNECTIONS_PER_CLIENT=4096"
      echo "TRUSTED_PROXIES=$ADDRESS"
      "$ROOT/scripts/db.sh" env "$(db_dir "$db")" "$(db_port "$db")"
      echo "APP_BASE_URL=http://$ADDRESS:$BASE"
      echo "AUTH_JWT_SECRET=$(cat "$DIR/jwt.secret")"
      echo "AUTH_JWT_EXPIRATION=900"
      echo "AUTH_REFRESH_EXPIRATION=604800"
      echo "TRANSLATIONS_SYNC_SECONDS=1"
      if [ -n "$NODE_ENV" ]; then
        echo "# From $NODE_ENV:"
        cat "$NODE_ENV"
      fi
    } >"$dir/.env.tmp"
    mv "$dir/.env.tmp" "$dir/.env"
  )
}

# Starts Brevando node n in its own working directory (the assets linked in, the settings in its
# .env), with no variable of the caller's environment but the sanitizers' and PATH.
start_node() {
  local n=$1 dir pid cpus keep=() name
  dir=$(node_dir "$n")
  mkdir -p "$dir/app/api/swagger"
  ln -sfn "$ROOT/assets" "$dir/assets"
  ln -sfn "$ROOT/app/api/swagger/assets" "$dir/app/api/swagger/assets"
  write_node_env "$n"
  for name in PATH TZ LANG ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [ -z "${!name+set}" ] || keep+=("$name=${!name}")
  done
  cpus=$(cpus_of "$NODE_CPUS" "$n")
  (
    cd "$dir"
    pinned "$cpus" env -i "${keep[@]}" "$BIN"
  ) </dev/null >>"$dir/stdout.log" 2>>"$dir/stderr.log" 9>&- &
  pid=$!
  echo "$pid" >"$dir/brevando.pid"
  wait_for_200 "http://$ADDRESS:$(node_port "$n")/ready" "$pid" "$(bin_name)" "$dir/stderr.log"
}

stop_node() {
  stop_pid_file "$(node_dir "$1")/brevando.pid" "$(bin_name)" "${2:-TERM}"
}

# --- nginx ---

nginx_dir() { printf '%s/nginx\n' "$DIR"; }

# deploy/nginx/brevando.conf for the loopback nodes, without TLS, inside a main configuration
# whose files all lie in <dir>/nginx.
write_nginx_conf() {
  local dir upstream='' n
  dir=$(nginx_dir)
  mkdir -p "$dir/logs" "$dir/temp"
  for ((n = 1; n <= NODES; n++)); do
    upstream="${upstream}server $ADDRESS:$(node_port "$n") max_fails=2 fail_timeout=10s; "
  done
  : >"$dir/no-tls.conf"
  sed -e "s|@UPSTREAM_SERVERS@|$upstream|" -e "s|@LISTEN@|listen $ADDRESS:$BASE;|" \
    -e "s|@SERVER_NAME@|$ADDRESS|" -e "s|@TLS_CONF@|$dir/no-tls.conf|" \
    -e "s|@ACCESS_LOG@|$dir/logs/access.log|" -e "s|@PROBE_NETWORK@|$ADDRESS|" \
    "$ROOT/deploy/nginx/brevando.conf" >"$dir/brevando.conf"
  if grep -q '^[^#]*@[A-Z_]*@' "$dir/brevando.conf"; then
    die "deploy/nginx/brevando.conf has a placeholder this script does not fill in"
  fi
  cat >"$dir/nginx.conf" <<EOF
# Written by scripts/cluster.sh on every start; edits are lost.
daemon off;
worker_processes $NGINX_WORKERS;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events {
    worker_connections 4096;
}
http {
    default_type application/octet-stream;
    client_body_temp_path $dir/temp/body;
    proxy_temp_path $dir/temp/proxy;
    fastcgi_temp_path $dir/temp/fastcgi;
    uwsgi_temp_path $dir/temp/uwsgi;
    scgi_temp_path $dir/temp/scgi;
    include $dir/brevando.conf;
}
EOF
}

start_nginx() {
  local dir pid
  dir=$(nginx_dir)
  write_nginx_conf
  local out
  # nginx's own messages before it reads its configuration go to the -e file.
  out=$(nginx -t -q -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf" 2>&1) || {
    printf '%s\n' "$out" >&2
    die "nginx refuses its configuration"
  }
  (pinned "$NGINX_CPUS" nginx -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf") \
    </dev/null >>"$dir/logs/nginx.out" 2>&1 9>&- &
  pid=$!
  echo "$pid" >"$dir/master.pid"
  wait_for_200 "http://$ADDRESS:$BASE/health" "$pid" nginx "$dir/logs/error.log"
}

# --- cluster.env ---

write_cluster_env() {
  local n
  {
    echo "CLUSTER_URL=http://$ADDRESS:$BASE"
    echo "NODES=$NODES"
    echo "DB_KIND=$DB_KIND"
    for ((n = 1; n <= NODES; n++)); do
      echo "NODE${n}_URL=http://$ADDRESS:$(node_port "$n")"
      echo "NODE${n}_PID=$(pid_in "$(node_dir "$n")/brevando.pid")"
      echo "NODE${n}_DIR=$(node_dir "$n")"
    done
    for ((n = 1; n <= $(db_count); n++)); do
      echo "DB${n}_PORT=$(db_port "$n")"
      echo "DB${n}_DATADIR=$(db_dir "$n")"
    done
    echo "DB_NAME=brevando"
    echo "DB_USER=brevando"
    echo "DB_PASSWORD=$(cat "$DIR/db.password")"
    echo "ADMIN_EMAIL=$ADMIN_EMAIL"
    echo "ADMIN_PASSWORD=$(cat "$DIR/admin.password")"
    echo "NGINX_PID=$(pid_in "$(nginx_dir)/master.pid")"
    echo "NGINX_ACCESS_LOG=$(nginx_dir)/logs/access.log"
  } >"$DIR/cluster.env.tmp"
  chmod 600 "$DIR/cluster.env.tmp"
  mv "$DIR/cluster.env.tmp" "$DIR/cluster.env"
}

# --- commands ---

open_dir() {
  DIR=$(absolute_dir "$1")
  [ -d "$DIR" ] || die "no cluster folder $DIR"
  [ -f "$DIR/settings.env" ] || die "$DIR holds no cluster (scripts/cluster.sh up $DIR)"
  load_settings
}

anything_running() {
  local n
  alive_as "$(pid_in "$(nginx_dir)/master.pid")" nginx && return 0
  for ((n = 1; n <= NODES; n++)); do
    alive_as "$(pid_in "$(node_dir "$n")/brevando.pid")" "$(bin_name)" && return 0
  done
  for ((n = 1; n <= $(db_count); n++)); do
    alive_as "$(pid_in "$(db_dir "$n")/mariadb.pid")" mariadbd && return 0
  done
  return 1
}

cmd_up() {
  [ $# -eq 1 ] || usage
  DIR=$(absolute_dir "$1")
  # The database sockets lie in <dir>/db<n>, within the kernel's 107 bytes.
  [ ${#DIR} -le 80 ] || die "cluster folder path too long (max 80 characters): $DIR"
  mkdir -p "$DIR"
  chmod 700 "$DIR"
  rm -f "$DIR/settings.env"
  load_settings
  check_settings
  if anything_running; then
    die "a cluster runs in $DIR already (stop it: scripts/cluster.sh down $DIR)"
  fi
  save_settings
  (
    umask 077
    [ -s "$DIR/db.password" ] || random_hex 24 >"$DIR/db.password"
    [ -s "$DIR/jwt.secret" ] || random_hex 32 >"$DIR/jwt.secret"
    [ -s "$DIR/admin.password" ] || printf 'Cluster-%s\n' "$(random_hex 8)" >"$DIR/admin.password"
  )
  # Whatever stops the start half-way stops what it started.
  trap 'echo "cluster.sh: the start failed; stopping what started" >&2; cmd_down "$DIR" || true' EXIT
  local n
  echo "cluster.sh: database ($DB_KIND) on $ADDRESS:$(db_port 1).." >&2
  if [ "$DB_KIND" = galera ]; then
    start_db 1 bootstrap provision
    start_db 2
    start_db 3
  else
    start_db 1 '' provision
  fi
  "$ROOT/scripts/db.sh" load "$(db_dir 1)" brevando "$ROOT/db/sample-products.sql"
  ensure_admin
  for ((n = 1; n <= NODES; n++)); do
    echo "cluster.sh: Brevando node $n on $ADDRESS:$(node_port "$n")" >&2
    start_node "$n"
  done
  echo "cluster.sh: nginx on $ADDRESS:$BASE" >&2
  start_nginx
  write_cluster_env
  trap - EXIT
}

cmd_down() {
  [ $# -eq 1 ] || usage
  DIR=$(absolute_dir "$1")
  [ -f "$DIR/settings.env" ] || return 0
  load_settings
  local n
  stop_pid_file "$(nginx_dir)/master.pid" nginx
  for ((n = 1; n <= NODES; n++)); do
    stop_node "$n"
  done
  # Node 1 last: a Galera cluster starts again from the node that stopped last.
  for ((n = $(db_count); n >= 1; n--)); do
    "$ROOT/scripts/db.sh" stop "$(db_dir "$n")"
  done
}

status_line() {
  local name=$1 pid=$2 comm=$3
  if alive_as "$pid" "$comm"; then
    printf '%s %s running\n' "$name" "$pid"
  else
    printf '%s %s stopped\n' "$name" "${pid:--}"
  fi
}

cmd_status() {
  [ $# -eq 1 ] || usage
  open_dir "$1"
  local n
  for ((n = 1; n <= $(db_count); n++)); do
    status_line "db$n" "$(pid_in "$(db_dir "$n")/mariadb.pid")" mariadbd
  done
  for ((n = 1; n <= NODES; n++)); do
    status_line "node$n" "$(pid_in "$(node_dir "$n")/brevando.pid")" "$(bin_name)"
  done
  status_line nginx "$(pid_in "$(nginx_dir)/master.pid")" nginx
}

# The end of `run`: everything stopped, also when the terminal went away meanwhile (make exits at
# Ctrl-C at once, and the output may then have nowhere to go).
stop_run() {
  trap '' INT TERM HUP
  # The waiting sleep runs in the background, where a Ctrl-C does not reach it.
  [ -z "${sleep_pid:-}" ] || kill "$sleep_pid" 2>/dev/null || true
  echo "cluster.sh: stopping the cluster" >&2 || true
  cmd_down "$DIR" || true
  exit 0
}

cmd_run() {
  [ $# -eq 1 ] || usage
  cmd_up "$1"
  trap stop_run INT TERM HUP
  local n
  echo
  echo "The cluster runs (its settings: $DIR/cluster.env):"
  echo "  nginx            http://$ADDRESS:$BASE"
  for ((n = 1; n <= NODES; n++)); do
    echo "  Brevando node $n  http://$ADDRESS:$(node_port "$n")  (log: $(node_dir "$n")/stderr.log)"
  done
  for ((n = 1; n <= $(db_count); n++)); do
    echo "  database node $n  127.0.0.1:$(db_port "$n")  (client: scripts/db.sh client $(db_dir "$n"))"
  done
  echo "  administrator    $ADMIN_EMAIL / $(cat "$DIR/admin.password")"
  echo "Ctrl-C stops everything (elsewhere: scripts/cluster.sh down $DIR)."
  # A short sleep in the foreground, so that the signal is taken at once.
  while true; do
    sleep 1 &
    sleep_pid=$!
    wait "$sleep_pid" || true
  done
}

cmd_stop_node() {
  [ $# -eq 2 ] || [ $# -eq 3 ] || usage
  open_dir "$1"
  number_in "$2" 1 "$NODES" "the node"
  stop_node "$2" "${3:-TERM}"
}

cmd_start_node() {
  [ $# -eq 2 ] || usage
  open_dir "$1"
  number_in "$2" 1 "$NODES" "the node"
  alive_as "$(pid_in "$(node_dir "$2")/brevando.pid")" "$(bin_name)" && die "node $2 runs already"
  start_node "$2"
  write_cluster_env
}

cmd_stop_db() {
  [ $# -eq 2 ] || usage
  open_dir "$1"
  number_in "$2" 1 "$(db_count)" "the database node"
  "$ROOT/scripts/db.sh" stop "$(db_dir "$2")"
}

cmd_start_db() {
  [ $# -eq 2 ] || usage
  open_dir "$1"
  number_in "$2" 1 "$(db_count)" "the database node"
  start_db "$2"
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
  up) cmd_up "$@" ;;
  down) cmd_down "$@" ;;
  run) cmd_run "$@" ;;
  status) cmd_status "$@" ;;
  stop-node) cmd_stop_node "$@" ;;
  start-node) cmd_start_node "$@" ;;
  stop-db) cmd_stop_db "$@" ;;
  start-db) cmd_start_db "$@" ;;
  *) usage ;;
esac
