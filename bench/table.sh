#!/usr/bin/env bash
# Every figure of docs/performance.md's table in one run: builds Release in
# build-release, then measures
#  - start-up to the first frame and peak resident memory, on one warm Xvfb and on a new
#    Xvfb for each run (bench/startup_vs_signpost.sh, the game alone);
#  - the CPU time of one frame at 1080 x 1920 (bench/render_bench.cpp: the whole picture,
#    a step of the line, a frame where nothing moved);
#  - a move of the line in the real window at 1080 x 1920, the game's and the X server's
#    CPU apart, and what a button held still costs (bench/move_cost.sh);
#  - the peak memory of the start menu, level 1 and level 900 at 1080 x 1920 and at
#    540 x 960 (bench/memory.sh);
#  - a long session's cost per level (bench/game_bench.cpp's BM_LongSession);
#  - the wake-ups of every thread over 10 s on the start menu, on level 1 at rest, with the
#    button held still and with the window hidden, on a desktop with a session bus and a
#    notification daemon (bench/rest_cost.sh);
#  - the interval between the phone page's animation frames while level 326 is drawn by
#    touch in headless Chromium, its p95 and its share over 20 ms (bench/web-page.sh,
#    without Lighthouse);
#  - the size of the stripped binary and the installed size of the .deb;
# and prints one table with min / median / max, then each target against the yardstick.
#
# The yardstick, sgt-signpost, is not run here: its figures are those measured when the
# targets were set (issue 25, on this kind of machine), kept as constants below.
#
#   bench/table.sh [ROUNDS] [--update-doc]
#
# --update-doc writes the table into docs/performance.md between its "bench/table.sh"
# markers, so the figures there are what this prints, never typed.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=15
update=0
for a in "$@"; do
  case $a in
    --update-doc) update=1 ;;
    *) rounds=$a ;;
  esac
done
build=build-release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sgt-signpost as issue 25 gives it: first frame and peak memory on a warm X server;
# game plus X server CPU of a move at 1080 x 1920 (0.93 ms of its own and 0.45 to 0.55 ms
# of the X server's: the lower end is taken); its peak in a 1080 x 1920 window.
peer_first_ms=78.7
peer_rss_mib=25.5
peer_move_ms=1.38
peer_peak_1080_mib=35.0

load=$(cut -d' ' -f1 /proc/loadavg)
echo "building Release in $build ..." >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QM_JOBS:-4}" >/dev/null

echo "start-up, $rounds rounds an X server state ..." >&2
QM_PEER=none QM_BENCH_RAW=$work/startup bench/startup_vs_signpost.sh "$build/quillmarch" "$rounds" >/dev/null

echo "frame CPU at 1080 x 1920 ..." >&2
"$build/bench/qm_bench" --benchmark_filter='(Repaint|LineStep|Unchanged|UnchangedLateInASession)/1080/1920' \
  --benchmark_repetitions="$rounds" --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"/ {gsub(/"/, "", $1); split($1, n, "/"); print n[1], $4}' \
  >"$work/frames"

few=$(( rounds < 5 ? rounds : 5 ))
echo "a move at 1080 x 1920, $few rounds ..." >&2
bench/move_cost.sh "$build/quillmarch" "$few" 200 | grep '^round ' >"$work/moves"

echo "memory by screen, $few rounds a size ..." >&2
: >"$work/memory"
for size in 1080x1920 540x960; do
  bench/memory.sh "$build/quillmarch" "$few" "$size" | grep '^round ' | sed "s/^/$size /" >>"$work/memory"
done

echo "a long session, $few rounds ..." >&2
"$build/bench/qm_bench" --benchmark_filter='LongSession' --benchmark_repetitions="$few" \
  --benchmark_format=json 2>/dev/null |
  python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    for k in ("ms_per_level_first_500", "ms_per_level_last_500", "ms_per_level_same_500_fresh", "heap_bytes_per_level"):
        print(k, b[k])
' >"$work/session"

# A round of each of these two takes over a minute; three give a median.
some=$(( rounds < 3 ? rounds : 3 ))
echo "every thread at rest, $some rounds of 10 s a state ..." >&2
bench/rest_cost.sh "$build/quillmarch" 10 "$some" >"$work/rest.out"
sed -nE 's/^  start menu ([0-9]+) wake-ups.*/start-menu \1/p
  s/^  level 1 at rest ([0-9]+) wake-ups.*/level-1 \1/p
  s/^  button held still on a cell ([0-9]+) wake-ups.*/held-still \1/p
  s/^  window hidden ([0-9]+) wake-ups.*/hidden \1/p' "$work/rest.out" >"$work/rest"

echo "the page's animation frames drawing level 326, $some rounds ..." >&2
QM_WEB_ROUNDS=$some QM_WEB_LOADS=1 QM_LIGHTHOUSE_RUNS=0 bench/web-page.sh >"$work/web.out"
sed -nE 's/^  animation frame interval, .*, p95 ([0-9.]+), over 20 ms ([0-9]+) %$/p95 \1\nover20 \2/p' \
  "$work/web.out" >"$work/web"

strip -o "$work/quillmarch" "$build/quillmarch"
binary_kb=$(( $(stat -c %s "$work/quillmarch") / 1024 ))
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
installed_kb=$(dpkg-deb -f "$work"/deb/quillmarch_*.deb Installed-Size)

# name value lines -> "name min median max count" per name, in order of first appearance.
stats() { awk -f bench/spread.awk; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }
# "KEY value" lines from the KEY=value fields of a file's lines.
pick() { grep -oE "(^| )$1=[0-9.]+" "$2" | sed "s/.*=/$1 /" || true; }
# One row from the name value lines on standard input: label, printf format, scale.
# Its median is kept under the label for the targets.
stat_row() {
  local label=$1 fmt=$2 scale=$3 name lo med hi n
  read -r name lo med hi n < <(stats) || return 0
  local f
  f() { awk -v v="$1" -v k="$scale" -v f="$fmt" 'BEGIN{printf f, v * k}'; }
  row "$label" "$(f "$lo")" "$(f "$med")" "$(f "$hi")" "$n"
  echo "$label|$(awk -v v="$med" -v k="$scale" 'BEGIN{printf "%.4f", v * k}')" >>"$work/medians"
}
median_of() { grep -F "$1|" "$work/medians" | tail -1 | cut -d'|' -f2; }
mib=0.0009765625
: >"$work/medians"

{
  echo "| measure | min | median | max | runs |"
  echo "| --- | --- | --- | --- | --- |"
  for mode in warm new; do
    label=$([ "$mode" = warm ] && echo "one warm Xvfb" || echo "a new Xvfb per run")
    grep "^$mode quillmarch " "$work/startup" >"$work/s" || true
    pick first_frame_ms "$work/s" | stat_row "start-up to first frame, $label" '%.1f ms' 1
    pick peak_rss_kb "$work/s" | stat_row "peak RSS to the first frame (540 x 960), $label" '%.1f MiB' "$mib"
  done
  while read -r name lo med hi n; do
    row "frame CPU at 1080 x 1920, ${name#BM_}" "$(printf '%.3f ms' "$lo")" "$(printf '%.3f ms' "$med")" "$(printf '%.3f ms' "$hi")" "$n"
  done < <(stats <"$work/frames")
  pick game_ms_per_move "$work/moves" | stat_row "a move at 1080 x 1920, the game's CPU" '%.2f ms' 1
  pick x_ms_per_move "$work/moves" | stat_row "a move at 1080 x 1920, the X server's CPU" '%.2f ms' 1
  pick game_plus_x_ms_per_move "$work/moves" | stat_row "a move at 1080 x 1920, game plus X server" '%.2f ms' 1
  pick held_still_game_ms_per_s "$work/moves" | stat_row "a button held still at 1080 x 1920, the game's CPU a second" '%.1f ms' 1
  for size in 1080x1920 540x960; do
    for screen in start-menu level-1 level-900; do
      grep "^$size round [0-9]* $screen: " "$work/memory" >"$work/m" || true
      pick peak_kb "$work/m" | stat_row "peak RSS, $screen, ${size/x/ x }" '%.1f MiB' "$mib"
    done
  done
  for k in first_500 last_500 same_500_fresh; do
    grep "^ms_per_level_$k " "$work/session" | stat_row "a session of 5,000 levels, a level: ${k//_/ }" '%.3f ms' 1
  done
  grep "^heap_bytes_per_level " "$work/session" | stat_row "a session of 5,000 levels, heap kept a level" '%.0f B' 1
  for state in start-menu:"the start menu, untouched" level-1:"level 1 at rest" \
      held-still:"a button held still on a cell of level 1" hidden:"the window hidden"; do
    grep "^${state%%:*} " "$work/rest" | stat_row "wake-ups of every thread in 10 s, ${state#*:}" '%.0f' 1
  done
  grep '^p95 ' "$work/web" | stat_row "the page drawing level 326, animation frame interval p95" '%.1f ms' 1
  grep '^over20 ' "$work/web" | stat_row "the page drawing level 326, animation frames over 20 ms" '%.0f %%' 1
  row "stripped binary" "$binary_kb KB" "$binary_kb KB" "$binary_kb KB" 1
  row ".deb installed size" "$installed_kb KB" "$installed_kb KB" "$installed_kb KB" 1

  echo
  echo "| target | the game's median | sgt-signpost (issue 25) | share | |"
  echo "| --- | --- | --- | --- | --- |"
  target() {  # label, the game's median, the yardstick's figure, unit, the largest share that meets it
    awk -v l="$1" -v g="$2" -v p="$3" -v u="$4" -v t="$5" 'BEGIN {
      if (g == "") { printf "| %s | not measured | %s %s | | |\n", l, p, u; exit }
      r = g / p
      printf "| %s | %.2f %s | %s %s | %.2f | %s |\n", l, g, u, p, u, r, r <= t ? "met" : "not met"
    }'
  }
  target "first frame, one warm Xvfb: at most 0.5" "$(median_of "start-up to first frame, one warm Xvfb")" "$peer_first_ms" ms 0.5
  target "game plus X server CPU a move, 1080 x 1920: below" "$(median_of "a move at 1080 x 1920, game plus X server")" "$peer_move_ms" ms 0.9999
  for screen in start-menu level-1 level-900; do
    target "peak RSS, $screen, 1080 x 1920: at most" "$(median_of "peak RSS, $screen, 1080 x 1920")" "$peer_peak_1080_mib" MiB 1
  done
  for screen in start-menu level-1 level-900; do
    target "peak RSS, $screen, 540 x 960: under 0.8 of its warm peak" "$(median_of "peak RSS, $screen, 540 x 960")" "$peer_rss_mib" MiB 0.7999
  done
  limit() {  # label, the game's median, the limit, unit, the comparison that meets it (le or lt)
    awk -v l="$1" -v g="$2" -v t="$3" -v u="$4" -v c="$5" 'BEGIN {
      if (g == "") { printf "| %s | not measured | | | |\n", l; exit }
      ok = c == "lt" ? g + 0 < t + 0 : g + 0 <= t + 0
      if (u != "") u = " " u
      printf "| %s | %s%s | (a limit: %s%s) | | %s |\n", l, g + 0, u, t, u, ok ? "met" : "not met"
    }'
  }
  for state in "the start menu, untouched" "level 1 at rest"; do
    limit "wake-ups of every thread in 10 s, $state: 0" "$(median_of "wake-ups of every thread in 10 s, $state")" 0 "" le
  done
  limit "the page's animation frame interval p95: under 18 ms" \
    "$(median_of "the page drawing level 326, animation frame interval p95")" 18 ms lt
  target "a session's last 500 levels against the same levels in a new scene: at most 1.2" \
    "$(median_of "a session of 5,000 levels, a level: last 500")" \
    "$(median_of "a session of 5,000 levels, a level: same 500 fresh")" ms 1.2
} >"$work/table"
cat "$work/table"

if [ "$update" = 1 ]; then
  doc=docs/performance.md
  begin='<!-- bench/table.sh: begin -->'
  end='<!-- bench/table.sh: end -->'
  {
    echo "$begin"
    echo
    echo "Written by \`bench/table.sh $rounds --update-doc\` on $(date -u +%Y-%m-%d) (Release build, $(nproc) cores of"
    echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $load when it began and"
    echo "$(cut -d' ' -f1 /proc/loadavg) when it ended); run it again"
    echo "rather than editing these figures. Start-up is timed as described above; frame CPU is"
    echo "bench/render_bench.cpp's level 900 at 1080 x 1920, one repetition a run; a move and the"
    echo "memory of each screen are measured in the real window (bench/move_cost.sh, bench/memory.sh);"
    echo "a still game's wake-ups on a desktop of its own (bench/rest_cost.sh) and the page's frames in"
    echo "headless Chromium (bench/web-page.sh), $some rounds each."
    echo "sgt-signpost is not run here: its figures are those issue 25 gives (the last target's"
    echo "yardstick is the game itself, in a new scene; the wake-ups and the page's frames are held to"
    echo "limits of their own)."
    echo
    cat "$work/table"
    echo
    echo "$end"
  } >"$work/section"
  if grep -qF "$begin" "$doc"; then
    awk -v b="$begin" -v e="$end" -v f="$work/section" '
      $0 == b { while ((getline l < f) > 0) print l; skip = 1; next }
      $0 == e { skip = 0; next }
      !skip' "$doc" >"$work/doc"
  else
    { cat "$doc"; echo; echo "## All figures in one run"; echo; cat "$work/section"; } >"$work/doc"
  fi
  cp "$work/doc" "$doc"
  echo "updated $doc" >&2
fi
