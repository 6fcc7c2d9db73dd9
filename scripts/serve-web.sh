#!/usr/bin/env bash
# Builds the browser page (installs what is missing) and serves it on
# 127.0.0.1 until Ctrl-C; prints the address to open.
#   scripts/serve-web.sh [PORT]   (default 8080; 0 takes any free port)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh web
cmake --preset wasm > /dev/null
cmake --build --preset wasm
exec node scripts/serve-site.mjs build/wasm/site "${1:-8080}"
