#!/usr/bin/env bash
# Tries the game-services server: a throwaway PostgreSQL cluster in a temporary folder and
# quillmarch-services on 127.0.0.1:8787 (or PORT), until Ctrl-C, which removes both.
# usage: scripts/services-dev.sh [BUILD_DIR] [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} port=${2:-8787}
bin=$build/server/quillmarch-services
[ -x "$bin" ] || { echo "services-dev: build first: cmake --build $build --target quillmarch-services" >&2; exit 1; }
dir=$(mktemp -d) && chmod 755 "$dir"
trap 'scripts/pg-throwaway.sh stop "$dir/pg"; rm -rf "$dir"' EXIT
db=$(scripts/pg-throwaway.sh start "$dir/pg")
echo "services-dev: PostgreSQL at $db (throwaway, in $dir)"
"$bin" --db "$db" --listen "127.0.0.1:$port" --allow-origin "http://127.0.0.1:8080" --allow-origin "http://localhost:8080"
