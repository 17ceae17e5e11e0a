#!/usr/bin/env bash
# Plays LEVELS levels (default 300) on a data folder alone on a small tmpfs (default 2m)
# and reports whether every save reached the disk, and how large the analytics files
# grew meanwhile: on a nearly full disk the analytics must leave the room to the save.
# Needs root, for the mount.
#   scripts/disk-room.sh [LEVELS] [GAME] [SIZE]   defaults: 300, build/quillmarch, 2m
set -euo pipefail
cd "$(dirname "$0")/.."
levels=${1:-300}
game=${2:-build/quillmarch}
size=${3:-2m}
[ -x "$game" ] || { echo "disk-room: no game at $game (build first)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "disk-room: mounting the small disk needs root" >&2; exit 2; }

tmp=$(mktemp -d)
disk=$tmp/disk
mkdir "$disk"
mount -t tmpfs -o "size=$size" tmpfs "$disk"
trap 'umount "$disk"; rm -rf "$tmp"' EXIT
{
  echo "tap TapPlay"
  for _ in $(seq "$levels"); do printf 'solve\ntap TapNextLevel\n'; done
  echo "dump currentLevel"
  echo "app quit"
} >"$tmp/script"

"$game" --headless --script "$tmp/script" --data-dir "$disk/data" >"$tmp/out" 2>"$tmp/err" &
pid=$!
# The WAL is cut back or removed when the game closes the database, so its size is
# watched while the game plays.
wal_max=0
while kill -0 "$pid" 2>/dev/null; do
  wal=$(stat -c %s "$disk/data/analytics.sqlite-wal" 2>/dev/null || echo 0)
  [ "$wal" -le "$wal_max" ] || wal_max=$wal
  sleep 0.02
done
status=0
wait "$pid" || status=$?

failed=$(grep -c "Local save failed" "$tmp/out" || true)
saved=$(grep -o '\\"currentLevel\\":[0-9]*' "$disk/data/prefs.json" 2>/dev/null | grep -o '[0-9]*$' || echo none)
db=$(stat -c %s "$disk/data/analytics.sqlite" 2>/dev/null || echo 0)
echo "disk-room: $levels levels on a $size disk: $failed failed saves, saved level $saved;" \
  "analytics.sqlite $(( db / 1024 )) KiB, its WAL at most $wal_max bytes; exit $status"
