#!/usr/bin/env bash
# `cmake --install` puts exactly the game's files in their Debian places, the desktop
# entry and the AppStream metadata validate, and the manual page names every command and
# option the program's own help lists. The game-services server's component, when it is
# built, puts exactly its own files in theirs, with a unit that runs it confined.
#   tests/package/install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr --component game >/dev/null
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

# The server's package: its files, a unit whose program and settings are where the unit
# says, run as its own user, confined, with no secret in the unit or the settings.
if [ -x "$build/server/quillmarch-services" ]; then
  srv=$tmp/services
  DESTDIR=$srv cmake --install "$build" --prefix /usr --component services >/dev/null
  (cd "$srv" && find . -type f | sed 's|^\./|/|' | sort) >"$tmp/got-services"
  printf '%s\n' /etc/default/quillmarch-services /usr/bin/quillmarch-services \
    /usr/lib/systemd/system/quillmarch-services.service \
    /usr/share/doc/quillmarch-services/changelog.gz /usr/share/doc/quillmarch-services/copyright \
    /usr/share/doc/quillmarch-services/examples/nginx-quillmarch-services.conf \
    /usr/share/man/man8/quillmarch-services.8.gz | sort >"$tmp/want-services"
  diff -u "$tmp/want-services" "$tmp/got-services" || missing=1
  unit=$srv/usr/lib/systemd/system/quillmarch-services.service
  for line in User=quillmarch-services EnvironmentFile=/etc/default/quillmarch-services \
      NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes; do
    grep -qx -- "$line" "$unit" || { echo "the unit lacks $line" >&2; missing=1; }
  done
  exec_path=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  [ -x "$srv$exec_path" ] || { echo "the unit starts $exec_path, which is not installed" >&2; missing=1; }
  # Every setting the unit passes on is in the settings file, and none is a password.
  for var in $(grep '^ExecStart=' "$unit" | grep -oE '\$\{?[A-Z_]+' | tr -d '${' | sort -u); do
    grep -q "^$var=" "$srv/etc/default/quillmarch-services" || { echo "settings lack $var" >&2; missing=1; }
  done
  ! grep -qiE '^[^#]*(password|://[^/@]*:[^/@]*@)' "$unit" "$srv/etc/default/quillmarch-services" ||
    { echo "a password in the unit or its settings" >&2; missing=1; }
  # systemd's own measure of what the service can reach (0 fully confined, 10 not at all).
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze security --offline=true --root="$srv" --threshold=20 quillmarch-services.service \
      >"$tmp/exposure" 2>&1 || { tail -3 "$tmp/exposure" >&2; missing=1; }
  fi
  page=$(gzip -dc "$srv/usr/share/man/man8/quillmarch-services.8.gz" | sed 's/\\-/-/g')
  for opt in $("$srv/usr/bin/quillmarch-services" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$opt" <<<"$page" || { echo "the server's manual page lacks $opt" >&2; missing=1; }
  done
fi
exit $missing
