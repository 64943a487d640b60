#!/usr/bin/env bash
# Makes an existing account an administrator: sets its role to 'admin' in the database the
# server uses. This is how the first administrator comes about (there is no built-in account or
# password); later ones are made on the users page (/admin/users).
#
#   scripts/make-admin.sh <email>
#
# The database comes from the DB_* settings exactly as the server reads them: a variable set in
# the environment (even to an empty value) wins, otherwise the .env file of the current folder
# gives it, otherwise the server's default. The account must exist already: sign up first. The
# password reaches the mariadb client through its environment, never its command line.
set -euo pipefail

die() {
  echo "make-admin.sh: $*" >&2
  exit 1
}

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  sed -n '6p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
email="$1"

# The value .env gives NAME (its first assignment, as the server reads it), quotes removed; empty
# when .env does not set it.
dotenv_value() {
  [ -f .env ] || return 0
  sed -n "s/^[[:space:]]*\(export[[:space:]]\{1,\}\)\{0,1\}$1[[:space:]]*[=:][[:space:]]*//p" .env |
    head -n1 | sed "s/[[:space:]]\{1,\}#.*//; s/^'\(.*\)'\$/\1/; s/^\"\(.*\)\"\$/\1/"
}

# NAME's value: the environment's when set there, else .env's, else `default`.
setting() {
  local name="$1" default="$2" value
  if [ -n "${!name+set}" ]; then
    value="${!name}"
  else
    value="$(dotenv_value "$name")"
    [ -n "$value" ] || value="$default"
  fi
  printf '%s' "$value"
}

host="$(setting DB_HOST localhost)"
port="$(setting DB_PORT "")"
user="$(setting DB_USER "")"
password="$(setting DB_PASSWORD "")"
database="$(setting DB_NAME "")"
[ -n "$database" ] || die "DB_NAME is not set (in the environment or .env)"

client="$(command -v mariadb || command -v mysql || true)"
[ -n "$client" ] || die "the mariadb client is not installed (scripts/install-deps.sh installs it)"

# The address travels as hexadecimal bytes, so no character of it can end the SQL literal; the
# introducer lets the column's collation decide the comparison, as for the server's statements.
hex="$(printf '%s' "$email" | od -An -v -tx1 | tr -d ' \n')"
match="email = _utf8mb4 X'$hex' AND deleted_at IS NULL"
sql="UPDATE orvane_customers SET role = 'admin', updated_at = NOW(3) WHERE $match AND role <> 'admin';
SELECT id, is_active, email_verified FROM orvane_customers WHERE $match ORDER BY id LIMIT 1;"

# Over TCP like the server, also for "localhost" (the client would take a socket otherwise).
args=(--no-defaults --protocol=TCP --host="$host" --user="$user" --batch --skip-column-names)
[ -z "$port" ] || [ "$port" = 0 ] || args+=(--port="$port")
row="$(MYSQL_PWD="$password" "$client" "${args[@]}" --database="$database" -e "$sql")" ||
  die "the database could not be changed (see the client's message above)"

[ -n "$row" ] || die "no account has the address $email; sign up first"
read -r id active verified <<<"$row"
echo "$email (account $id) is an administrator."
[ "$active" = 1 ] || echo "Note: the account is deactivated; it cannot sign in until it is reactivated."
[ "$verified" = 1 ] || echo "Note: the address is not confirmed yet; the account signs in once it is."
