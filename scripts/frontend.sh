#!/usr/bin/env bash
# Builds the back-office front end (frontend/) into assets/public/dist, where the server serves
# it. Installs the front end's npm packages first when they are missing or older than the lock
# file. Used by scripts/run.sh and scripts/test.sh; exits non-zero when the build fails.
set -euo pipefail
cd "$(dirname "$0")/../frontend"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "frontend: node and npm are needed (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
# Vite needs Node.js 20.19 or newer; say so plainly instead of failing deep inside the build.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "frontend: Node.js 20.19 or newer is needed, this is $(node --version)" >&2
  exit 1
fi

# npm writes node_modules/.package-lock.json on every install; a lock file newer than it means
# the dependencies changed since.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "frontend: installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build
