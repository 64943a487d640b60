#!/usr/bin/env bash
# Everything `make run` does after the build: starts the release server from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

# A development server listens on loopback only unless told otherwise.
export SERVER_HOST="${SERVER_HOST:-127.0.0.1}"
export SERVER_PORT="${SERVER_PORT:-3000}"
exec build/release/brevando "$@"
