#!/usr/bin/env bash
# Start-up of the game's window against a well-known native puzzle game, measured the
# same way, side by side, in one run: the time from starting the process
# to its first frame on the screen, and its peak resident memory.
#
#   bench/startup_vs_signpost.sh [QUILLMARCH_BINARY] [ROUNDS]
#
# The yardstick is sgt-signpost from Debian's sgt-puzzles (a GTK program); it is only
# run and timed here. bench/first_frame_probe.cpp starts each program and watches its
# window from the X server's side with the DAMAGE extension: the clock stops when a
# mapped window of real size has had half of its area painted, with no screenshot taken.
# Half a second later the program's peak resident set (VmHWM) is read from /proc and it
# is asked to quit. Rounds alternate between the two programs so that both see the same
# machine; each program gets one unrecorded round first, to warm the file cache.
#
# Installs what it needs (Xvfb, the probe's X libraries, sgt-puzzles) with apt-get.
# Takes about a minute. With QM_PEER=none the yardstick is neither installed nor run:
# only the game is timed, and the ratios are left to the caller (bench/table.sh).
peer=${QM_PEER:-sgt-signpost}
set -euo pipefail
cd "$(dirname "$0")/.."

game=${1:-build/quillmarch}
rounds=${2:-15}
signpost=/usr/games/sgt-signpost

need=()
packages=(xvfb g++ libx11-dev libxdamage-dev)
[ "$peer" = none ] || packages+=(sgt-puzzles)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${need[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
if [ ! -x "$game" ]; then
  echo "startup_vs_signpost: no game at $game (build it first: cmake --build build)" >&2
  exit 1
fi

source bench/xvfb.sh

g++ -O2 -std=c++20 -o "$work/probe" bench/first_frame_probe.cpp -lX11 -lXdamage

run() {  # name, then the command
  local name=$1
  shift
  "$work/probe" -- "$@" 2>/dev/null | sed "s/^/$name /"
}
one() {  # name, then the command, on a new X server of its own
  xvfb_start 1280x1024
  run "$@"
  xvfb_stop
}

# Medians of each measure, and how the game stands against the targets: at most half
# the yardstick's time to the first frame, and under half its peak memory.
report() {
  awk '
    function median(list, n,   i, j, t, a) {
      split(list, a, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
      name = $1
      for (i = 2; i <= NF; i++) { split($i, kv, "="); v[name, kv[1]] = v[name, kv[1]] " " kv[2] }
      v[name, "window"] = kv[2]
      n[name]++
      if (!(name in seen)) { seen[name] = 1; order[++names] = name }
    }
    END {
      printf "  %-14s %9s %9s %9s %10s %9s\n", "program", "median", "min", "max", "peak RSS", "window"
      for (k = 1; k <= names; k++) {
        p = order[k]
        f[p] = median(v[p, "first_frame_ms"], n[p]); r[p] = median(v[p, "peak_rss_kb"], n[p])
        split(v[p, "first_frame_ms"], all, " "); lo = hi = all[1]
        for (i in all) { if (all[i] + 0 < lo + 0) lo = all[i]; if (all[i] + 0 > hi + 0) hi = all[i] }
        printf "  %-14s %6.1f ms %6.1f ms %6.1f ms %7.1f MB %9s\n", p, f[p], lo, hi, r[p] / 1024, v[p, "window"]
      }
      if (!("sgt-signpost" in f)) exit
      t = f["quillmarch"] / f["sgt-signpost"]; m = r["quillmarch"] / r["sgt-signpost"]
      printf "  first frame: %.2f of sgt-signpost (target: at most 0.50) %s\n", t, t <= 0.5 ? "met" : "NOT MET"
      printf "  peak memory: %.2f of sgt-signpost (target: under 0.50) %s\n", m, m < 0.5 ? "met" : "NOT MET"
    }' "$1"
}

# Both programs, alternating, in two states of the X server:
#  - warm: one server runs on between programs (-noreset), as a desktop's does, so what
#    one program leaves with the server (GTK caches its choice of visuals on the root
#    window) is there for the next;
#  - new: a new Xvfb for every run, as the first program of a session meets; the server
#    then compiles its keyboard map for each program, which both are charged. The server
#    is up before the clock starts.
game_run=("$game" --data-dir "$work/data")
rm -rf "$work/data" && mkdir -p "$work/data"
for mode in warm new; do
  if [ "$mode" = warm ]; then
    xvfb_start 1280x1024 -noreset
    each=run where="on $DISPLAY"
  else
    each=one where="a new Xvfb for each run"
  fi
  "$each" warmup "${game_run[@]}" >/dev/null
  [ "$peer" = none ] || "$each" warmup "$signpost" >/dev/null
  for _ in $(seq "$rounds"); do
    "$each" quillmarch "${game_run[@]}"
    [ "$peer" = none ] || "$each" sgt-signpost "$signpost"
  done > "$work/results-$mode"
  if [ "$mode" = warm ]; then xvfb_stop; fi
  # bench/table.sh takes the single runs from here to put them in its own table.
  if [ -n "${QM_BENCH_RAW:-}" ]; then sed "s/^/$mode /" "$work/results-$mode" >>"$QM_BENCH_RAW"; fi
  echo "$mode X server ($rounds rounds each, alternating, $where):"
  report "$work/results-$mode"
done
