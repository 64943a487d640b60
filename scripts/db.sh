#!/usr/bin/env bash
# A private MariaDB instance whose files all live in one folder, for development and tests.
#
#   scripts/db.sh start  [--options=<file>] [--no-provision] <datadir> <port> [mariadbd options...]
#                                           create on first use, start on 127.0.0.1:<port> (or reuse
#                                           the running one), provision database and user `brevando`,
#                                           load db/schema.sql and db/translations.sql; --options
#                                           adds an option file after the instance's own (a Galera
#                                           node's, for example), --no-provision only starts, and
#                                           the mariadbd options go to the server's command line
#   scripts/db.sh stop   <datadir>          stop the instance of that folder and wait for it to exit
#   scripts/db.sh env    <datadir> <port>   print the DB_* lines for the server (.env syntax)
#   scripts/db.sh load   <datadir> <database> [file.sql...]
#                                           create <database> if missing, grant it to the app user,
#                                           load the given files (default: schema and translations)
#   scripts/db.sh client <datadir> [mariadb options...]
#                                           the mariadb client as administrator, over the socket
#   scripts/db.sh socket <datadir>          print the path of the administrator socket
#
# Folder layout: data/ (the server's files), mariadb.cnf, mariadb.sock, mariadb.pid, mariadb.log,
# port, brevando.password. The instance reads no other option file, so the machine's own MariaDB
# configuration never leaks in. The administrator is the account named like the operating-system
# user, signed in by the unix_socket plugin: it works only over the socket, which sits in a folder
# only that user can enter. The app user `brevando` signs in with a password over TCP.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/system-path.sh"
APP_USER=brevando
APP_DATABASE=brevando
START_TIMEOUT=60
STOP_TIMEOUT=60

die() {
  echo "db.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# The folder as an absolute path, so that the option file and the messages do not depend on
# the caller's working directory.
absolute_dir() {
  local dir=$1
  [ -n "$dir" ] || die "the data folder must not be empty"
  case "$dir" in
    /*) printf '%s\n' "$dir" ;;
    *) printf '%s\n' "$PWD/$dir" ;;
  esac
}

check_port() {
  case "$1" in
    '' | *[!0-9]*) die "port must be a number, got '$1'" ;;
  esac
  if [ "$1" -lt 1 ] || [ "$1" -gt 65535 ]; then
    die "port out of range: $1"
  fi
}

admin_user() { id -un; }

# Runs the mariadb client as administrator over the socket of instance $DIR.
admin_client() {
  mariadb --no-defaults --socket="$DIR/mariadb.sock" --user="$(admin_user)" \
    --default-character-set=utf8mb4 "$@"
}

# The pid of the running instance of $DIR, or nothing. A pid file whose process has gone, has
# become a zombie or is another program (a recycled pid) counts as no instance.
running_pid() {
  local pid
  [ -f "$DIR/mariadb.pid" ] || return 0
  pid=$(tr -dc '0-9' <"$DIR/mariadb.pid")
  [ -n "$pid" ] || return 0
  pid_is_server "$pid" && printf '%s\n' "$pid"
  return 0
}

pid_is_server() {
  local pid=$1 state comm
  [ -r "/proc/$pid/stat" ] || return 1
  state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ "$state" != Z ] || return 1
  comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
  [ "$comm" = mariadbd ] || [ "$comm" = mysqld ]
}

log_tail() {
  if [ -f "$DIR/mariadb.log" ]; then
    echo "--- last lines of $DIR/mariadb.log:" >&2
    tail -n 25 "$DIR/mariadb.log" >&2
  fi
}

write_option_file() {
  local port=$1 extra=$2
  cat >"$DIR/mariadb.cnf" <<EOF
# Written by scripts/db.sh on every start; edits are lost.
[mariadbd]
user=$(admin_user)
datadir=$DIR/data
socket=$DIR/mariadb.sock
pid-file=$DIR/mariadb.pid
log-error=$DIR/mariadb.log
port=$port
bind-address=127.0.0.1
skip-name-resolve
character-set-server=utf8mb4
collation-server=utf8mb4_unicode_ci
# A development instance: small memory, and an OS crash may lose the last second of commits.
innodb_buffer_pool_size=64M
innodb_log_file_size=16M
innodb_flush_log_at_trx_commit=2
EOF
  if [ -n "$extra" ]; then
    # Read after the lines above, so that its settings win.
    printf '!include %s\n' "$extra" >>"$DIR/mariadb.cnf"
  fi
}

create_instance() {
  local out
  mkdir -p "$DIR/data"
  if ! out=$(mariadb-install-db --defaults-file="$DIR/mariadb.cnf" --user="$(admin_user)" \
    --auth-root-authentication-method=socket --auth-root-socket-user="$(admin_user)" \
    --skip-test-db 2>&1); then
    printf '%s\n' "$out" | tail -n 25 >&2
    rm -rf "$DIR/data"
    die "mariadb-install-db failed for $DIR"
  fi
}

# Starts the server in the background and waits until it answers over its socket. The server is
# detached from our output (a caller reading our output must not wait for the server's end) and
# from the lock descriptor 9.
launch() {
  local pid deadline before
  rm -f "$DIR/mariadb.pid"
  : >>"$DIR/mariadb.log"
  before=$(wc -l <"$DIR/mariadb.log")
  nohup mariadbd --defaults-file="$DIR/mariadb.cnf" "$@" </dev/null >>"$DIR/mariadb.log" 2>&1 9>&- &
  pid=$!
  deadline=$((SECONDS + START_TIMEOUT))
  until admin_client --connect-timeout=1 -e 'SELECT 1' >/dev/null 2>&1; do
    if ! pid_is_server "$pid"; then
      echo "db.sh: the server in $DIR exited while starting" >&2
      tail -n "+$((before + 1))" "$DIR/mariadb.log" | tail -n 25 >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      kill -TERM "$pid" 2>/dev/null || true
      echo "db.sh: the server in $DIR did not answer within ${START_TIMEOUT}s" >&2
      log_tail
      exit 1
    fi
    sleep 0.1
  done
}

app_password() {
  [ -s "$DIR/brevando.password" ] || die "no password file in $DIR (run: scripts/db.sh start $DIR <port>)"
  cat "$DIR/brevando.password"
}

# The app user's password is made once and kept; hexadecimal, so it needs no quoting anywhere.
ensure_password_file() {
  if [ ! -s "$DIR/brevando.password" ]; then
    (umask 077 && od -An -N24 -tx1 /dev/urandom | tr -d ' \n' >"$DIR/brevando.password")
  fi
  chmod 600 "$DIR/brevando.password"
}

provision() {
  local password
  password=$(app_password)
  admin_client <<EOF
CREATE USER IF NOT EXISTS '$APP_USER'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS '$APP_USER'@'localhost' IDENTIFIED BY '$password';
ALTER USER '$APP_USER'@'127.0.0.1' IDENTIFIED BY '$password';
ALTER USER '$APP_USER'@'localhost' IDENTIFIED BY '$password';
EOF
  load_database "$APP_DATABASE"
}

# Creates the database when missing, grants it to the app user and loads the SQL files into it.
load_database() {
  local name=$1 file
  shift
  case "$name" in
    '' | *[!A-Za-z0-9_]*) die "database names are letters, digits and underscores, got '$name'" ;;
  esac
  [ $# -gt 0 ] || set -- "$ROOT/db/schema.sql" "$ROOT/db/translations.sql"
  admin_client <<EOF
CREATE DATABASE IF NOT EXISTS \`$name\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
GRANT ALL PRIVILEGES ON \`$name\`.* TO '$APP_USER'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`$name\`.* TO '$APP_USER'@'localhost';
EOF
  for file in "$@"; do
    [ -r "$file" ] || die "cannot read $file"
    admin_client --database="$name" <"$file" || die "loading $file into $name failed"
  done
}

lock_dir() {
  exec 9>"$DIR/db.lock"
  flock -w 120 9 || die "another scripts/db.sh holds $DIR/db.lock"
}

cmd_start() {
  local options='' provision=1
  while [ $# -gt 0 ]; do
    case "$1" in
      --options=*) options=${1#--options=} ;;
      --no-provision) provision=0 ;;
      *) break ;;
    esac
    shift
  done
  [ $# -ge 2 ] || usage
  DIR=$(absolute_dir "$1")
  local port=$2 pid
  shift 2
  check_port "$port"
  if [ -n "$options" ]; then
    options=$(absolute_dir "$options")
    [ -r "$options" ] || die "cannot read the option file $options"
  fi
  # The kernel limits socket paths to 107 bytes.
  [ ${#DIR} -le 90 ] || die "data folder path too long for a socket (max 90 characters): $DIR"
  mkdir -p "$DIR"
  chmod 700 "$DIR"
  lock_dir

  pid=$(running_pid)
  if [ -n "$pid" ]; then
    local running_port
    running_port=$(cat "$DIR/port" 2>/dev/null || echo unknown)
    [ "$running_port" = "$port" ] ||
      die "the instance in $DIR already runs on port $running_port (stop it first: scripts/db.sh stop $DIR)"
  else
    write_option_file "$port" "$options"
    [ -d "$DIR/data/mysql" ] || create_instance
    launch "$@"
    printf '%s\n' "$port" >"$DIR/port"
  fi
  ensure_password_file
  [ "$provision" -eq 0 ] || provision
}

cmd_stop() {
  [ $# -eq 1 ] || usage
  DIR=$(absolute_dir "$1")
  [ -d "$DIR" ] || return 0
  local pid deadline
  lock_dir
  pid=$(running_pid)
  if [ -z "$pid" ]; then
    rm -f "$DIR/mariadb.pid"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  deadline=$((SECONDS + STOP_TIMEOUT))
  while pid_is_server "$pid"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "db.sh: the server in $DIR (pid $pid) ignored SIGTERM for ${STOP_TIMEOUT}s; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.5
      break
    fi
    sleep 0.1
  done
  rm -f "$DIR/mariadb.pid"
}

cmd_env() {
  [ $# -eq 2 ] || usage
  DIR=$(absolute_dir "$1")
  check_port "$2"
  local password
  password=$(app_password)
  printf 'DB_HOST=127.0.0.1\nDB_PORT=%s\nDB_USER=%s\nDB_PASSWORD=%s\nDB_NAME=%s\n' \
    "$2" "$APP_USER" "$password" "$APP_DATABASE"
}

cmd_load() {
  [ $# -ge 2 ] || usage
  DIR=$(absolute_dir "$1")
  shift
  [ -n "$(running_pid)" ] || die "no instance runs in $DIR"
  load_database "$@"
}

cmd_client() {
  [ $# -ge 1 ] || usage
  DIR=$(absolute_dir "$1")
  shift
  [ -n "$(running_pid)" ] || die "no instance runs in $DIR"
  admin_client "$@"
}

cmd_socket() {
  [ $# -eq 1 ] || usage
  DIR=$(absolute_dir "$1")
  printf '%s\n' "$DIR/mariadb.sock"
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
  start) cmd_start "$@" ;;
  stop) cmd_stop "$@" ;;
  env) cmd_env "$@" ;;
  load) cmd_load "$@" ;;
  client) cmd_client "$@" ;;
  socket) cmd_socket "$@" ;;
  *) usage ;;
esac
