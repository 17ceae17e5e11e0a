#!/usr/bin/env bash
# Serves web/dist (built by scripts/web-build.sh) on 127.0.0.1, compressed as a web host
# would, for trying the page in a browser: scripts/web-serve.sh [PORT] (default 8080).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f web/dist/quillmarch.wasm ]; then
  echo "web-serve: no page in web/dist; build it with scripts/web-build.sh" >&2
  exit 1
fi
exec node web/tests/serve.js web/dist "${1:-8080}"
