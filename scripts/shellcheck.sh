#!/usr/bin/env bash
# Runs shellcheck over every shell script of the repository: the tracked files named *.sh and those
# whose first line runs sh or bash (.ci/run, ...). Files they source are followed from the
# repository root. Exits non-zero on any finding, which shellcheck prints with file and line.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

if ! command -v shellcheck >/dev/null 2>&1; then
  echo "scripts/shellcheck.sh: shellcheck not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  case "$file" in
    *.sh) scripts+=("$file") ;;
    *) if head -n 1 "$file" | grep -q -E '^#!(/usr)?/bin/(env +)?(ba)?sh( |$)'; then scripts+=("$file"); fi ;;
  esac
done < <(git ls-files -z)

if [ ${#scripts[@]} -eq 0 ]; then
  echo "scripts/shellcheck.sh: no shell scripts found" >&2
  exit 1
fi
if ! shellcheck --external-sources --source-path=. "${scripts[@]}"; then
  echo "shellcheck: findings in the scripts above (of ${#scripts[@]} checked)"
  exit 1
fi
echo "shellcheck: ${#scripts[@]} scripts clean"
