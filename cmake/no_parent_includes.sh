#!/usr/bin/env bash
# Fails, naming each line, when a quoted include climbs out of its folder with "..".
# The compiler looks beside the including file first, before the poison folders of
# cmake/layers.cmake, so "../backends/sdl/desktop.hpp" from game/core/ would reach the
# desktop unseen; every include of ours is spelt from the source root instead.
#   no_parent_includes.sh SOURCE_ROOT [STAMP]   (STAMP is touched when the tree is clean)
set -uo pipefail
root=$1 stamp=${2:-}
# Searched from "." so that a tree kept in a folder named build... is still searched.
found=$(cd "$root" && find . \( -name .git -o -name 'build*' -o -name node_modules -o -name dist \) -prune -o \
          -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0 |
        xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*/)?\.\.(/|")' 2>/dev/null)
if [ -n "$found" ]; then
  while IFS= read -r line; do
    echo "${line#./}: a quoted include may not climb out of its folder with \"..\";" \
         "spell it from the source root (see docs/architecture.md)" >&2
  done <<<"$found"
  exit 1
fi
[ -z "$stamp" ] || touch "$stamp"
