#!/usr/bin/env bash
# Peak memory (GNU time's maximum resident set) and wall time of `quillmarch overview
# --out`, for the whole sheet at its own size and fitted into 16384 x 16384, RUNS times
# each (default 5): min / median / max.
#   bench/overview_memory.sh [RUNS] [QUILLMARCH]
set -euo pipefail
runs=${1:-5}
bin=${2:-build/quillmarch}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stats() { sort -n | awk '{v[NR]=$1} END {printf "%s / %s / %s", v[1], v[int((NR+1)/2)], v[NR]}'; }
echo "| picture | peak RSS, MB (min / median / max) | time, s (min / median / max) | runs |"
echo "| --- | --- | --- | --- |"
for size in "" 16384x16384; do
  : >"$tmp/mem"; : >"$tmp/time"
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%M %e' -o "$tmp/one" "$bin" overview --out "$tmp/sheet.png" ${size:+--size $size} >/dev/null
    read -r kb seconds <"$tmp/one"
    awk -v k="$kb" 'BEGIN {printf "%.1f\n", k / 1024}' >>"$tmp/mem"
    echo "$seconds" >>"$tmp/time"
  done
  echo "| the whole sheet${size:+ fitted into ${size/x/ x }}$([ -z "$size" ] && echo ", at its own size") | $(stats <"$tmp/mem") | $(stats <"$tmp/time") | $runs |"
done
