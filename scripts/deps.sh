#!/usr/bin/env bash
# Prints each target's direct dependencies, as the build itself links them (read from
# CMake's graphviz export, so it cannot drift from CMakeLists.txt). The build-settings
# target qm_warnings, which everything links, is left out.
#   scripts/deps.sh [BUILD_DIR]     (default: build; configured first if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
dot=$(mktemp -d)
trap 'rm -rf "$dot"' EXIT
cmake --graphviz="$dot/qm.dot" "$build" >/dev/null
# Our own targets are the nodes labelled qm_*, quillmarch and levelgen; edge lines end
# in "// FROM -> TO".
{
  sed -n 's#.*label = "\(qm_[^"]*\|quillmarch\|levelgen\)".*#\1 -#p' "$dot/qm.dot"
  sed -n 's#.*// \([^ ]*\) -> \([^ ]*\)$#\1 \2#p' "$dot/qm.dot"
} | awk '$1 != "qm_warnings" && $1 != $2 && $2 != "qm_warnings" &&
         ($1 ~ /^qm_/ || $1 == "quillmarch" || $1 == "levelgen")' | sort -u |
  awk '{ if (!($1 in deps)) deps[$1] = ""; if ($2 != "-") deps[$1] = deps[$1] " " $2 }
       END { for (t in deps) print t ":" (deps[t] == "" ? " (none)" : deps[t]) }' | sort
