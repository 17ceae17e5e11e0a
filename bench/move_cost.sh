#!/usr/bin/env bash
# What a move of the line costs at a phone's size: the game's window at 1080 x 1920
# under Xvfb, level 1 drawn back and forth with real X input (xdotool) for MOVES moves
# (200), one move a frame's time apart. Counted over the moves, for the game and for the
# X server apart, CPU time (/proc, in ticks of 10 ms). Before the moves the button is
# held still for as long as the moves take, so what a move costs beyond a held pointer
# can be told apart.
#
#   bench/move_cost.sh [QUILLMARCH_BINARY] [ROUNDS] [MOVES]
#   QM_COUNT=instructions bench/move_cost.sh ...
#
# Prints one line a round ("round N: game_ms_per_move=... x_ms_per_move=..."), then
# min / median / max of each figure. Time is noisy on a shared machine; with
# QM_COUNT=instructions both programs run under valgrind's callgrind instead and the
# instructions each executes are counted, held still and over the moves (a move every
# 0.05 s then, so that each is still a frame of its own): the figure to compare builds by. Needs Xvfb
# and xdotool (scripts/install-deps.sh), valgrind for the counts, and
# bench/line_points.cpp built beside the game (build/bench/qm_line_points).
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/quillmarch}
rounds=${2:-5}
moves=${3:-200}
points=$(dirname "$game")/bench/qm_line_points
[ -x "$points" ] || { echo "move_cost: no $points (build the bench folder)" >&2; exit 1; }
width=1080 height=1920
source bench/xvfb.sh
game_pid=
stop_at_exit game_pid
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
counts=0 grind=()
if [ "${QM_COUNT:-}" = instructions ]; then
  counts=1
  grind=(valgrind --tool=callgrind --callgrind-out-file="$work/%q{QM_WHO}.out" -q)
fi
# Instructions executed since the last zeroing (callgrind_control -z), read from a dump.
executed() {
  rm -f "$work/$1.out"*
  callgrind_control -d "$2" >/dev/null
  for _ in $(seq 100); do ls "$work/$1.out"* >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.2
  awk '/^(summary|totals):/ {s += $2} END {print s + 0}' "$work/$1.out"*
}

"$points" "$width" "$height" >"$work/points"
read -r _ play_x play_y < <(grep '^play ' "$work/points")
mapfile -t squares < <(grep '^square ' "$work/points" | cut -d' ' -f2-)
[ "${#squares[@]}" -ge 3 ] || { echo "move_cost: level 1 has too few squares" >&2; exit 1; }
# Back and forth over all squares but the last, so the level is never won.
last=$(( ${#squares[@]} - 2 ))
path=() i=0 step=1
for _ in $(seq "$moves"); do
  i=$((i + step))
  if [ "$i" -ge "$last" ] || [ "$i" -le 0 ]; then step=$((-step)); fi
  path+=("${squares[$i]}")
done
frame=0.016
[ "$counts" = 1 ] && frame=0.05
move_script=""
for p in "${path[@]}"; do move_script+="mousemove $p sleep $frame "; done

for round in $(seq "$rounds"); do
  xvfb_wrap=("${grind[@]}")
  QM_WHO=x xvfb_start 1088x1928
  rm -rf "$work/data" && mkdir -p "$work/data"
  QM_WHO=game SDL_AUDIODRIVER=dummy "${grind[@]}" "$game" --data-dir "$work/data" 2>/dev/null &
  game_pid=$!
  id=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quillmarch$' | head -1)
  settle=1
  [ "$counts" = 1 ] && settle=5
  xdotool windowmove "$id" 0 0 windowsize "$id" "$width" "$height" sleep "$settle"
  xdotool mousemove "$play_x" "$play_y" click 1 sleep "$settle"
  read -r x0 y0 <<<"${squares[0]}"
  xdotool mousemove "$x0" "$y0" mousedown 1 sleep "$settle"

  # Held still, for as long as the moves will take.
  if [ "$counts" = 1 ]; then callgrind_control -z "$game_pid" >/dev/null; fi
  g0=$(ticks "$game_pid") s0=$(ticks "$xvfb_pid") t0=$(date +%s.%N)
  sleep "$(awk -v n="$moves" -v f="$frame" 'BEGIN{print n * (f + 0.004)}')"
  g1=$(ticks "$game_pid") s1=$(ticks "$xvfb_pid") t1=$(date +%s.%N)
  held_insn=0
  [ "$counts" = 1 ] && held_insn=$(executed game "$game_pid")

  # The moves.
  if [ "$counts" = 1 ]; then callgrind_control -z "$game_pid" >/dev/null; callgrind_control -z "$xvfb_pid" >/dev/null; fi
  g2=$(ticks "$game_pid") s2=$(ticks "$xvfb_pid") t2=$(date +%s.%N)
  # shellcheck disable=SC2086
  xdotool $move_script
  g3=$(ticks "$game_pid") s3=$(ticks "$xvfb_pid") t3=$(date +%s.%N)
  game_insn=0 x_insn=0
  if [ "$counts" = 1 ]; then
    game_insn=$(executed game "$game_pid")
    x_insn=$(executed x "$xvfb_pid")
  fi
  xdotool mouseup 1
  awk -v r="$round" -v n="$moves" -v g0="$g0" -v g1="$g1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" \
      -v g2="$g2" -v g3="$g3" -v s2="$s2" -v s3="$s3" -v t2="$t2" -v t3="$t3" -v gi="$game_insn" -v xi="$x_insn" -v hi="$held_insn" 'BEGIN {
    rate = t1 > t0 ? (g1 - g0) * 10 / (t1 - t0) : 0  # ms of CPU a second, held still
    held = rate * (t3 - t2) / n                      # the same over the time of a move
    game = (g3 - g2) * 10 / n; x = (s3 - s2) * 10 / n
    if (gi > 0) {
      hm = hi / (t1 - t0) * (t3 - t2) / n   # instructions a move-time of holding still
      printf "round %d: game_minsn_per_move=%.3f x_minsn_per_move=%.3f game_plus_x_minsn_per_move=%.3f held_still_game_minsn=%.3f game_beyond_held_minsn=%.3f\n", r, gi / n / 1e6, xi / n / 1e6, (gi + xi) / n / 1e6, hm / 1e6, (gi / n - hm) / 1e6
    } else {
      printf "round %d: game_ms_per_move=%.2f x_ms_per_move=%.2f game_plus_x_ms_per_move=%.2f held_still_game_ms=%.2f game_beyond_held_ms=%.2f held_still_game_ms_per_s=%.1f\n",
        r, game, x, game + x, held, game - held, rate
    }
  }'
  stop_pid "$game_pid"; game_pid=
  xvfb_stop
done | tee "$work/rounds"

awk '{ for (i = 3; i <= NF; i++) { split($i, kv, "="); print kv[1], kv[2] } }' "$work/rounds" | awk -f bench/spread.awk |
  awk '{ printf "%s min %s median %s max %s (%d rounds)\n", $1, $2, $3, $4, $5 }'
