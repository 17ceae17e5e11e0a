#!/usr/bin/env bash
# What a still game costs, on a desktop of its own as a player has one: a fresh Xvfb, a
# private session bus and the dunst notification daemon. In every round the game's window
# is left untouched on its start menu, then on level 1 (Play pressed with the mouse), then
# with the mouse button held down and not moved on a cell of that level, then hidden
# (unmapped, as a minimised window is, from 2 s after, once the game has handled it). Over
# SECONDS (10) of each it counts the wake-ups of every thread of the process (voluntary and
# involuntary context switches, from /proc/PID/task/*/status; a thread born in that time
# counts from its start) and the CPU time of the whole process. The start menu's stretch begins 22 s
# after the start, once the start notification (fired at 10 s) has been shown and closed
# again by the daemon (10 s later); the wake-ups of that notification are work, not rest.
# It also reads the memory on the start menu by kind (/proc/PID/status and smaps):
# code and data of the shared libraries and the program (file-backed), the window's
# shared picture (SysV shared memory), the heap and the rest of the anonymous memory.
#
# Then, with the daemon stopped (SIGSTOP) before a new game starts, the window is hidden
# and shown three times and the game is closed: the game's own frame-stats give the
# longest change to the background or back (what the main thread spent on it, the
# reminder's status check included), and the quit's time is taken from the SIGTERM to
# the end of the process.
#
# Last, min / median / max over the rounds of each figure.
#
#   bench/rest_cost.sh [QUILLMARCH_BINARY] [SECONDS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/quillmarch}
seconds=${2:-10}
rounds=${3:-5}
for program in Xvfb dbus-daemon dbus-send dunst xdotool; do
  command -v "$program" >/dev/null || { echo "rest_cost: needs $program (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
source bench/xvfb.sh
bus_pid= dunst_pid= game_pid=
stop_at_exit game_pid dunst_pid bus_pid

field() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$game_pid/status"; }
ticks() { awk '{print $14 + $15}' "/proc/$game_pid/stat"; }
# One line a thread: its id, its context switches so far and its name.
switches() {
  for task in /proc/"$game_pid"/task/*; do
    awk -v tid="${task##*/}" -v name="$(cat "$task/comm" 2>/dev/null)" \
      '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print tid, s, name}' "$task/status" 2>/dev/null || true
  done
}
# Over SECONDS from now: "WAKE-UPS CPU-MS THREADS [NAME:COUNT ...]" of the threads that woke.
measure() {
  switches > "$work/before"
  local t0 t1
  t0=$(ticks)
  sleep "$seconds"
  t1=$(ticks)
  switches > "$work/after"
  awk -v cpu=$(((t1 - t0) * 10)) 'NR == FNR {before[$1] = $2; next}
    {d = $2 - (($1 in before) ? before[$1] : 0); total += d; threads++
     if (d > 0) { name = $3; for (i = 4; i <= NF; i++) name = name "_" $i; woke = woke " " name ":" d }}
    END {print total + 0, cpu, threads + 0, woke}' "$work/before" "$work/after"
}
env_of_session() {
  echo "DISPLAY=$display" "DBUS_SESSION_BUS_ADDRESS=$address" "XDG_RUNTIME_DIR=$work/run" \
    "XDG_CONFIG_HOME=$work/config"
}
start_game() {  # the game on a fresh data folder, its standard error into $work/game.log
  rm -rf "$work/data" && mkdir -p "$work/data"
  env $(env_of_session) SDL_AUDIODRIVER=dummy QM_FRAME_STATS=1 "$game" --data-dir "$work/data" \
    >/dev/null 2>"$work/game.log" &
  game_pid=$!
  window=
  for _ in $(seq 100); do
    window=$(env $(env_of_session) xdotool search --onlyvisible --name '^Quillmarch$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "rest_cost: the game's window never showed" >&2; cat "$work/game.log" >&2; exit 1; }
}
x() { env $(env_of_session) xdotool "$@"; }

results=$work/results
: > "$results"
for round in $(seq "$rounds"); do
  mkdir -p "$work/run" "$work/config"
  rm -f "$work/address"
  xvfb_start 1280x1024
  display=$DISPLAY
  cat > "$work/bus.conf" <<EOF
<busconfig><type>session</type><listen>unix:dir=$work/run</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
EOF
  exec 4> >(cat > "$work/address")
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=4 >/dev/null 2>&1 &
  bus_pid=$!
  exec 4>&-
  for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.05; done
  address=$(head -1 "$work/address")
  env $(env_of_session) dunst >/dev/null 2>&1 &
  dunst_pid=$!
  for _ in $(seq 100); do
    env $(env_of_session) dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.05
  done

  start_game
  sleep 22
  read -r menu menu_cpu menu_threads menu_woke < <(measure)
  names=$(cat /proc/"$game_pid"/task/*/comm 2>/dev/null | tr '\n' ' ')
  heap=$(awk '/^[0-9a-f]+-/ {h = ($6 == "[heap]")} /^Rss:/ && h {s += $2} END {print s + 0}' "/proc/$game_pid/smaps")
  memory=$(printf 'peak RSS %d kB = file-backed %d + shared picture %d + heap %d + other anonymous %d' \
    "$(field VmHWM)" "$(field RssFile)" "$(field RssShmem)" "$heap" $(($(field RssAnon) - heap)))
  x mousemove --window "$window" 270 735 click 1  # Play, at 540 x 960
  # Level 1 first shows the teaching finger, an animation that runs until the first press
  # on a cell; a level at rest is one where nothing moves, so that press comes first.
  sleep 1
  x mousemove --window "$window" 200 440 click 1
  sleep 3
  read -r level level_cpu level_threads level_woke < <(measure)
  x mousemove --window "$window" 200 440 mousedown 1  # the cell above the line's start
  sleep 1
  read -r held held_cpu held_threads held_woke < <(measure)
  x mouseup 1
  sleep 1
  x windowunmap "$window"
  sleep 2
  read -r hidden hidden_cpu hidden_threads hidden_woke < <(measure)
  kill "$game_pid"; wait "$game_pid" 2>/dev/null || true; game_pid=

  kill -STOP "$dunst_pid"
  start_game
  sleep 1
  for _ in 1 2 3; do
    x windowunmap "$window"; sleep 0.5
    x windowmap "$window"; sleep 0.5
  done
  quit_start=$(date +%s%N)
  kill "$game_pid"; wait "$game_pid" 2>/dev/null || true; game_pid=
  quit_ms=$((($(date +%s%N) - quit_start) / 1000000))
  longest=$(sed -n 's/^frame-stats: .* changes to the background and back, the longest \([0-9.]*\) ms$/\1/p' "$work/game.log")
  kill -CONT "$dunst_pid"

  printf 'round %d: threads %s\n' "$round" "$names"
  printf '  start menu %d wake-ups in %d s (%d threads;%s), CPU %d ms; %s\n' "$menu" "$seconds" \
    "$menu_threads" "${menu_woke:+ woke:$menu_woke}" "$menu_cpu" "$memory"
  printf '  level 1 at rest %d wake-ups (%d threads;%s), CPU %d ms\n' "$level" "$level_threads" \
    "${level_woke:+ woke:$level_woke}" "$level_cpu"
  printf '  button held still on a cell %d wake-ups (%d threads;%s), CPU %d ms\n' "$held" "$held_threads" \
    "${held_woke:+ woke:$held_woke}" "$held_cpu"
  printf '  window hidden %d wake-ups (%d threads;%s), CPU %d ms\n' "$hidden" "$hidden_threads" \
    "${hidden_woke:+ woke:$hidden_woke}" "$hidden_cpu"
  printf '  daemon stopped: longest change to the background or back %s ms, quit %d ms\n' "${longest:-?}" "$quit_ms"
  echo "$menu $level $held $menu_cpu $level_cpu $held_cpu ${longest:-nan} $quit_ms $hidden $hidden_cpu" >> "$results"

  stop_pid "$dunst_pid"; dunst_pid=
  stop_pid "$bus_pid"; bus_pid=
  xvfb_stop
done

summary() {  # COLUMN LABEL UNIT
  sort -g -k"$1,$1" "$results" | awk -v c="$1" -v label="$2" -v unit="$3" '{v[NR] = $c}
    END {printf "%s: min %s / median %s / max %s%s\n", label, v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR], unit}'
}
echo "over $rounds rounds of $seconds s:"
summary 1 "  wake-ups of every thread, start menu" ""
summary 2 "  wake-ups of every thread, level 1 at rest" ""
summary 3 "  wake-ups of every thread, button held still" ""
summary 9 "  wake-ups of every thread, window hidden" ""
summary 4 "  CPU, start menu" " ms"
summary 5 "  CPU, level 1 at rest" " ms"
summary 6 "  CPU, button held still" " ms"
summary 10 "  CPU, window hidden" " ms"
summary 7 "  daemon stopped, longest change to the background or back" " ms"
summary 8 "  daemon stopped, quit" " ms"
