#!/usr/bin/env bash
# Plays LEVELS levels in one game process (solve, then next, which saves to a real data
# folder) and reports its resident memory as it goes: the current and the peak RSS after
# the first block of levels and after the last. Fails when the memory is not flat (the
# last block's RSS above the first's by more than 10 % plus 4 MiB), when a save fails,
# or when the game or a sanitizer reports an error.
#   scripts/soak.sh [LEVELS] [GAME]   defaults: 10000, build-sanitize/quillmarch
# CI runs a short form; the full one is `scripts/soak.sh 10000` after
# `scripts/test.sh --sanitize` has built the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
levels=${1:-10000}
game=${2:-build-sanitize/quillmarch}
block=${QM_SOAK_BLOCK:-500}
reload=${QM_SOAK_RELOAD:-1}
[ "$block" -le "$levels" ] || block=$levels
[ -x "$game" ] || { echo "soak: no game at $game (run scripts/test.sh --sanitize first)" >&2; exit 2; }

# Memory is what is measured, not the disk: a RAM-backed folder keeps ten thousand
# synced saves from taking an hour.
tmp=$(mktemp -d -p "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$tmp"' EXIT
# AddressSanitizer holds 256 MiB of freed memory back by default, which would be all the
# RSS shows; a 16 MiB quarantine still catches a use after free of anything recent.
# Added to options already set (scripts/test.sh sets its own) unless they name one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
case "$ASAN_OPTIONS" in *quarantine_size_mb=*) ;; *) ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=16 ;; esac
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$2/status"; }

mkfifo "$tmp/in"
"$game" --headless --script - --data-dir "$tmp/data" <"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
pid=$!
exec 3>"$tmp/in"
echo "tap TapPlay" >&3

start=$(date +%s)
played=0
first_rss= first_hwm=
printf 'soak: %-8s %-10s %-10s %s\n' levels "rss KiB" "peak KiB" seconds
while [ "$played" -lt "$levels" ]; do
  n=$(( levels - played < block ? levels - played : block ))
  for _ in $(seq "$n"); do printf 'solve\ntap TapNextLevel\n'; done >&3
  played=$(( played + n ))
  # The on-screen debug log keeps every line for the life of the scene, by design (four
  # lines a level); the restart control's reload is what ends a scene in play, so each
  # block ends with one and what is measured is what outlives a scene.
  [ "$reload" = 1 ] && echo "reload" >&3 && echo "tap TapPlay" >&3
  echo "dump currentLevel" >&3
  # The dump's line says the block has been played.
  until grep -q "^state {\"currentLevel\":$(( played + 1 ))}" "$tmp/out"; do
    kill -0 "$pid" 2>/dev/null || { echo "soak: the game ended early" >&2; tail -n 40 "$tmp/err" >&2; exit 1; }
    sleep 0.2
  done
  rss=$(kib VmRSS "$pid") hwm=$(kib VmHWM "$pid")
  [ -n "$first_rss" ] || { first_rss=$rss; first_hwm=$hwm; }
  printf 'soak: %-8s %-10s %-10s %s\n' "$played" "$rss" "$hwm" "$(( $(date +%s) - start ))"
done
echo "app quit" >&3
exec 3>&-
status=0
wait "$pid" || status=$?

failed=$(grep -c "Local save failed" "$tmp/out" || true)
saved=$(grep -o '\\"currentLevel\\":[0-9]*' "$tmp/data/prefs.json" | grep -o '[0-9]*$')
echo "soak: $played levels in $(( $(date +%s) - start )) s; RSS $first_rss -> $rss KiB, peak $first_hwm -> $hwm KiB;" \
  "saved level $saved, $failed failed saves, exit $status"
[ "$status" -eq 0 ] || { echo "soak: the game failed" >&2; tail -n 40 "$tmp/err" >&2; exit 1; }
[ "$failed" -eq 0 ] && [ "$saved" -eq $(( played + 1 )) ] || { echo "soak: progress was not saved" >&2; exit 1; }
if [ "$rss" -gt $(( first_rss + first_rss / 10 + 4096 )) ]; then
  echo "soak: memory grew from $first_rss to $rss KiB" >&2
  exit 1
fi
