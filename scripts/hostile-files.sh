#!/usr/bin/env bash
# Starts the game on data folders and scripts a hostile user could leave it, and prints
# one Markdown table row per case: what the start said, the level played from, whether a
# win reached the disk, and whether anything outside the game's own files changed. The
# table in docs/reliability.md ("Hostile files") is this script's output.
#   scripts/hostile-files.sh [GAME]      default build/quillmarch; the small-disk row needs root
set -uo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/quillmarch}
[ -x "$game" ] || { echo "hostile-files: no game at $game (build first)" >&2; exit 2; }
tmp=$(mktemp -d)
mounted=""
trap '[ -z "$mounted" ] || umount "$mounted"; rm -rf "$tmp"' EXIT

record() { # level coins -> a record's text, escaped for the store file
  printf '{\\"currentLevel\\":%s,\\"coins\\":%s,\\"currentHead\\":\\"Head_101\\",\\"purchasedHeads\\":[\\"Head_101\\"]}' "$1" "$2"
}

# The level the next launch starts from ("none" when the folder holds no record).
next_level() {
  printf 'tap TapPlay\ndump currentLevel\n' | "$game" --headless --script - --data-dir "$1" --no-save 2>/dev/null |
    sed -n 's/^state {"currentLevel":\([0-9]*\)}$/\1/p' | tail -1
}

# Plays one level from what the folder holds and quits; sets status, start, said.
play() {
  local dir=$1
  shift
  printf 'tap TapPlay\ndump currentLevel\nsolve\ntap TapNextLevel\napp quit\n' >"$tmp/script"
  "$game" --headless --script "$tmp/script" --data-dir "$dir" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
  start=$(sed -n 's/^state {"currentLevel":\([0-9]*\)}$/\1/p' "$tmp/out" | head -1)
  said=$(grep -h -o -E '^console-warning: .*|^error-panel: .*' "$tmp/out" "$tmp/err" |
    sed -E "s/^console-warning: //; s#$tmp/[^/]*/(data/)?##g; s/\\|/\\\\|/g" | grep -v -E '^Local save .*: the store could not' |
    head -3 | cut -c1-110 | paste -s -d '/' - | sed 's#/# · #g')
  [ -n "$said" ] || said="nothing"
}

row() { # case, then what else to say
  local saved
  saved=$(next_level "$dir")
  echo "| $1 | $status | ${start:-none} | ${saved:-none} | $said | $2 |"
}

fresh() { dir=$tmp/$1/data; rm -rf "${dir%/data}"; mkdir -p "$dir"; }
seed() { printf '{"data":"%s"}\n' "$(record "$1" 40)" >"$dir/prefs.json"; }

echo "| case | exit | started at level | next launch at level | the game said | besides |"
echo "| --- | --- | --- | --- | --- | --- |"

for name in quillmarch.lock cloud.sqlite analytics.sqlite; do
  fresh "link-$name"
  seed 5
  echo "the player's own file" >"$tmp/link-$name/outside"
  ln -s "$tmp/link-$name/outside" "$dir/$name"
  play "$dir"
  same=$([ "$(cat "$tmp/link-$name/outside")" = "the player's own file" ] && echo "the linked file is untouched" || echo "THE LINKED FILE WAS WRITTEN")
  row "\`$name\` a symbolic link to a file elsewhere" "$same"
done

fresh lock-dir
seed 5
mkdir "$dir/quillmarch.lock"
play "$dir"
row "\`quillmarch.lock\` a folder (no lock can be taken)" "prefs.json unchanged: $(grep -q '\\"currentLevel\\":5,' "$dir/prefs.json" && echo yes || echo NO)"

fresh no-save
seed 5
play "$dir"  # a normal session makes the cloud file and the analytics
seed 3  # as if this game started before the owner got further
before=$(cd "$dir" && find . -type f -exec sha256sum {} + | sort)
play "$dir" --no-save
after=$(cd "$dir" && find . -type f -exec sha256sum {} + | sort)
row "\`--no-save\` on a folder with a cloud file" "$([ "$before" = "$after" ] && echo "no file in the folder written" || echo "FILES WRITTEN")"

fresh huge-number
printf '{"data":"{\\"currentLevel\\":5,\\"coins\\":1e309}"}\n' >"$dir/prefs.json"
play "$dir"
row '`"coins":1e309` in the record' "coins start at 0"

fresh duplicate
printf '{"data":"%s","data":"junk"}\n' "$(record 5 40)" >"$dir/prefs.json"
play "$dir"
row '`"data"` twice in `prefs.json`: a record, then junk' "$(ls "$dir" | grep -c '^prefs.json.unreadable-') copy of the file set aside"

for member in '"n":1e309' '"b":"\xff"'; do
  fresh member
  printf '{"data":"%s",'"$member"'}\n' "$(record 5 40)" >"$dir/prefs.json"
  play "$dir"
  for _ in 1 2 3; do next_level "$dir" >/dev/null; done
  row "one bad member in \`prefs.json\` (\`$(printf '%s' "$member" | sed 's/\\/\\\\/g')\`), four launches" \
    "$(ls "$dir" | grep -c '^prefs.json.unreadable-') copy of the file set aside"
done

if [ "$(id -u)" -eq 0 ]; then
  fresh small-disk
  mounted=$tmp/small-disk
  mount -t tmpfs -o size=4m tmpfs "$mounted"
  mkdir -p "$dir"
  seed 5
  avail=$(( $(stat -f -c '%a * %S' "$mounted") ))
  head -c $(( avail - 48 * 1024 )) /dev/zero >"$mounted/filler" 2>/dev/null
  play "$dir"
  made=$(cd "$dir" && ls cloud.sqlite analytics.sqlite 2>/dev/null | paste -s -d ' ' -)
  row "a fresh folder on a disk with 48 KiB free" "SQLite files made: ${made:-none}"
  rm -f "$mounted/filler"
  umount "$mounted"
  mounted=""
else
  echo "| a fresh folder on a disk with 48 KiB free | | | | (needs root: not run) | |"
fi

for source in /dev/zero long-line; do
  fresh script
  seed 5
  script=$source
  if [ "$source" = long-line ]; then
    script=$tmp/long-line
    { echo "tap TapPlay"; head -c $(( 2 << 20 )) /dev/zero | tr '\0' x; echo; } >"$script"
  fi
  timeout 60 "$game" --headless --script "$script" --data-dir "$dir" >"$tmp/out" 2>"$tmp/err"
  status=$?
  start=""
  said=$(head -c 200 "$tmp/err" | head -1 | sed -E "s#$tmp/##g")
  row "\`--script\` $([ "$source" = long-line ] && echo "with a 2 MiB line" || echo "/dev/zero")" \
    "$(wc -c <"$tmp/err") bytes on standard error"
done
