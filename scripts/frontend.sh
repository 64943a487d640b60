#!/usr/bin/env bash
# Builds the back-office front end (frontend/) into assets/public/dist, where the server serves
# it. Installs the front end's npm packages first when they are missing or older than the lock
# file. Used by scripts/run.sh and scripts/test.sh; exits non-zero when the build fails.
set -euo pipefail
cd "$(dirname "$0")/../frontend"

# A Node.js that Vite and Vitest support, installed into .tools/node when the machine's is too old.
# shellcheck source=scripts/node-env.sh
. ../scripts/node-env.sh
[ "$node_env_ready" -eq 0 ] || exit 1

# npm writes node_modules/.package-lock.json on every install; a lock file newer than it means
# the dependencies changed since.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "frontend: installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build
