# shellcheck shell=bash
# Sourced by the scripts that start daemons (scripts/db.sh, bench/run.sh): Debian keeps mariadbd,
# nginx and their helpers in /usr/sbin and /sbin, which an ordinary user's PATH leaves out.
for system_path_dir in /usr/local/sbin /usr/sbin /sbin; do
  case ":$PATH:" in
    *":$system_path_dir:"*) ;;
    *) PATH="$PATH:$system_path_dir" ;;
  esac
done
unset system_path_dir
export PATH
