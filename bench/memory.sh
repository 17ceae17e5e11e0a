#!/usr/bin/env bash
# The game's memory on each kind of screen, in a window of a phone's size: under Xvfb
# the window is made WIDTHxHEIGHT (1080 x 1920; 540 x 960 is the size it opens at) with
# xdotool, then shows the start menu, level 1 (Play pressed) or level 900 (a saved game
# at level 900, Play pressed), each in a new process. Read from /proc two seconds after
# the screen is up: the peak resident set (VmHWM) and what is resident then, by kind:
# code and data of the program and its libraries (file-backed), the window's shared
# picture (shared memory), the heap, and the rest of the anonymous memory.
#
#   bench/memory.sh [QUILLMARCH_BINARY] [ROUNDS] [WIDTHxHEIGHT]
#
# Prints one line a round and screen, then min / median / max of each screen's peak.
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/quillmarch}
rounds=${2:-3}
size=${3:-1080x1920}
width=${size%x*} height=${size#*x}
points=$(dirname "$game")/bench/qm_line_points
[ -x "$points" ] || { echo "memory: no $points (build the bench folder)" >&2; exit 1; }
read -r _ play_x play_y < <("$points" "$width" "$height" | grep '^play ')
source bench/xvfb.sh
game_pid=
stop_at_exit game_pid
field() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$game_pid/status"; }
saved() {  # a save at level $1
  printf '{"data":"{\\"currentLevel\\":%d,\\"coins\\":0,\\"currentHead\\":\\"Head_007\\",\\"purchasedHeads\\":[\\"Head_007\\"],\\"currentLineColor\\":\\"LineColor_007\\",\\"purchasedLineColors\\":[\\"LineColor_007\\"],\\"currentBackground\\":\\"BG_000\\",\\"purchasedBackgrounds\\":[\\"BG_000\\"]}"}\n' "$1"
}

xvfb_start "$((width + 8))x$((height + 8))" -noreset

for round in $(seq "$rounds"); do
  for screen in start-menu level-1 level-900; do
    rm -rf "$work/data" && mkdir -p "$work/data"
    case $screen in
      level-900) saved 900 >"$work/data/prefs.json" ;;
      *) saved 1 >"$work/data/prefs.json" ;;
    esac
    SDL_AUDIODRIVER=dummy "$game" --data-dir "$work/data" 2>/dev/null &
    game_pid=$!
    id=$(timeout 20 xdotool search --sync --onlyvisible --pid "$game_pid" --name '^Quillmarch$' | head -1)
    xdotool windowmove "$id" 0 0 windowsize "$id" "$width" "$height" sleep 1.5
    # A second press, in case the first came before the window took its new size, lands
    # where a level shows nothing to press.
    [ "$screen" = start-menu ] || xdotool mousemove "$play_x" "$play_y" click 1 sleep 1 click 1
    sleep 2
    heap=$(awk '/^[0-9a-f]+-/ {h = ($6 == "[heap]")} /^Rss:/ && h {s += $2} END {print s + 0}' "/proc/$game_pid/smaps")
    printf 'round %d %s: peak_kb=%d rss_kb=%d file_kb=%d shared_picture_kb=%d heap_kb=%d other_anon_kb=%d\n' \
      "$round" "$screen" "$(field VmHWM)" "$(field VmRSS)" "$(field RssFile)" "$(field RssShmem)" "$heap" \
      $(($(field RssAnon) - heap))
    stop_pid "$game_pid"; game_pid=
  done
done | tee "$work/rounds"

echo "peak resident memory at $width x $height, MiB:"
for screen in start-menu level-1 level-900; do
  grep " $screen: " "$work/rounds" | sed 's/.*peak_kb=\([0-9]*\).*/\1/' | sort -n |
    awk -v s="$screen" '{ v[++n] = $1 } END { printf "  %-10s min %.1f median %.1f max %.1f (%d rounds)\n", s, v[1] / 1024, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) / 1024, v[n] / 1024, n }'
done
