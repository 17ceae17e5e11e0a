#!/usr/bin/env bash
# `cmake --install` puts exactly the game's files in their Debian places, the desktop
# entry and the AppStream metadata validate, and the manual page names every command and
# option the program's own help lists.
#   tests/package/install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
(cd "$tmp/root" && find . -type f | sed 's|^\./|/|' | sort) >"$tmp/got"
{
  echo /usr/games/quillmarch
  echo /usr/share/applications/quillmarch.desktop
  echo /usr/share/doc/quillmarch/changelog.gz
  echo /usr/share/doc/quillmarch/copyright
  for s in 16 22 24 32 48 64 128 256 512; do echo "/usr/share/icons/hicolor/${s}x${s}/apps/quillmarch.png"; done
  echo /usr/share/man/man6/quillmarch.6.gz
  echo /usr/share/metainfo/org.quillmarch.Quillmarch.metainfo.xml
} | sort >"$tmp/want"
diff -u "$tmp/want" "$tmp/got"

# Each icon is the size its folder says (the PNG header holds width and height).
for f in "$tmp"/root/usr/share/icons/hicolor/*/apps/quillmarch.png; do
  size=$(basename "$(dirname "$(dirname "$f")")")
  got=$(od -An -tu1 -j16 -N8 "$f" | awk '{printf "%dx%d", $3*256+$4, $7*256+$8}')
  [ "$got" = "$size" ] || { echo "$f is $got, not $size" >&2; exit 1; }
done

desktop-file-validate "$tmp/root/usr/share/applications/quillmarch.desktop"
grep -qx 'Categories=Game;LogicGame;' "$tmp/root/usr/share/applications/quillmarch.desktop"
# Both of Debian's AppStream validators. appstreamcli 0.16 does not know <developer> yet
# (it reads <developer_name>, which the file also has) and, pedantic, would rather have a
# lower-case id; the id is the one the desktop entry is known by.
metainfo=$tmp/root/usr/share/metainfo/org.quillmarch.Quillmarch.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >"$tmp/appstream" ||
  { cat "$tmp/appstream" >&2; exit 1; }
unexplained=$(grep -E '^[EWIP]:' "$tmp/appstream" |
  grep -vE ': (unknown-tag developer|cid-contains-uppercase-letter org\.quillmarch\.Quillmarch)$' || true)
[ -z "$unexplained" ] || { echo "appstreamcli: $unexplained" >&2; exit 1; }
appstream-util validate --nonet "$metainfo" >/dev/null

# Every option, command and setting of --help (and of each command's --help) is in the manual.
bin=$tmp/root/usr/games/quillmarch
page=$(gzip -dc "$tmp/root/usr/share/man/man6/quillmarch.6.gz" | sed 's/\\-/-/g')
commands=$("$bin" --help | awk '/^Subcommands:/{on=1; next} on && !NF {exit} on {print $1}')
[ -n "$commands" ]
missing=0
for cmd in "" $commands; do
  for opt in $("$bin" $cmd --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$opt" <<<"$page" || { echo "manual page lacks ${cmd:+$cmd }$opt" >&2; missing=1; }
  done
  [ -z "$cmd" ] || grep -qE "^\.B $cmd\$" <<<"$page" || { echo "manual page lacks the command $cmd" >&2; missing=1; }
done
# And every setting the help names.
for key in $("$bin" --help | awk '/^Settings/{on=1} on' | grep -oE '\b[a-z]+\.[a-zA-Z]+\b' | grep -v '\.md$' | sort -u); do
  grep -qF -- "$key" <<<"$page" || { echo "manual page lacks the setting $key" >&2; missing=1; }
done

# The installed game shows the installed icons in its notifications: it paints none into
# the player's data folder (a game run from the build folder does).
mkdir "$tmp/data"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$bin" --data-dir "$tmp/data" >"$tmp/game.log" 2>&1 &
game=$!
for _ in $(seq 100); do [ -e "$tmp/data/prefs.json" ] && break; sleep 0.1; done
sleep 1  # the window is up, its quit handler in place
kill -TERM "$game"
wait "$game" || { echo "the installed game failed:" >&2; cat "$tmp/game.log" >&2; missing=1; }
[ -e "$tmp/data/prefs.json" ] || { echo "the installed game never started" >&2; missing=1; }
[ ! -e "$tmp/data/icons" ] || { echo "the installed game painted its icons into the data folder" >&2; missing=1; }
exit $missing
