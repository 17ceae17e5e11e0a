#!/usr/bin/env bash
# What a still screen costs: the game's window on its start menu under a fresh Xvfb,
# untouched, and over SECONDS (10) the main thread's wake-ups (voluntary context switches)
# and the CPU time of the whole process, both read from /proc; then its memory at that
# point by kind (/proc/PID/status and smaps): code and data of the shared libraries and
# the program (file-backed), the window's shared picture (SysV shared memory), the heap
# and the rest of the anonymous memory.
#
#   bench/rest_cost.sh [QUILLMARCH_BINARY] [SECONDS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/quillmarch}
seconds=${2:-10}
rounds=${3:-3}
work=$(mktemp -d)
xvfb_pid= game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
field() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$game_pid/status"; }
ticks() { awk '{print $14 + $15}' "/proc/$game_pid/stat"; }
for round in $(seq "$rounds"); do
  rm -f "$work/display"
  exec 3> >(cat > "$work/display")
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  rm -rf "$work/data" && mkdir -p "$work/data"
  DISPLAY=":$(head -1 "$work/display")" SDL_AUDIODRIVER=dummy "$game" --data-dir "$work/data" 2>/dev/null &
  game_pid=$!
  sleep 2  # the first frame is up long before
  v0=$(field voluntary_ctxt_switches) t0=$(ticks)
  sleep "$seconds"
  v1=$(field voluntary_ctxt_switches) t1=$(ticks)
  heap=$(awk '/^[0-9a-f]+-/ {h = ($6 == "[heap]")} /^Rss:/ && h {s += $2} END {print s + 0}' "/proc/$game_pid/smaps")
  printf 'round %d: %d wake-ups in %d s, CPU %d ms; peak RSS %d kB = file-backed %d + shared picture %d + heap %d + other anonymous %d\n' \
    "$round" $((v1 - v0)) "$seconds" $(((t1 - t0) * 10)) "$(field VmHWM)" "$(field RssFile)" "$(field RssShmem)" \
    "$heap" $(($(field RssAnon) - heap))
  kill "$game_pid"; wait "$game_pid" 2>/dev/null || true; game_pid=
  kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=
done
