#!/usr/bin/env bash
# scripts/apt-mirror.sh finds bookworm's archive in each form apt's sources come in, and
# says what is missing when there is none.
#   tests/package/apt_mirror_test.sh SOURCE_DIR
set -euo pipefail
find_mirror=$1/scripts/apt-mirror.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset QM_DEBIAN_MIRROR
fail=0

# case name | file under etc/apt | its text (\n for new lines) | the mirror wanted
while IFS='|' read -r name file text want; do
  root=$tmp/$name
  mkdir -p "$root/etc/apt/sources.list.d"
  printf "$text" >"$root/etc/apt/$file"
  got=$("$find_mirror" "$root" 2>/dev/null) || got="(none)"
  [ "$got" = "$want" ] || { echo "$name: got $got, want $want" >&2; fail=1; }
done <<'CASES'
installer's one-line|sources.list|# deb cdrom:[Debian]/ bookworm main\ndeb http://ftp.fr.debian.org/debian/ bookworm main\ndeb http://security.debian.org/debian-security bookworm-security main\n|http://ftp.fr.debian.org/debian
security first|sources.list|deb http://security.debian.org/debian-security bookworm-security main\ndeb-src http://src.example/debian bookworm main\ndeb http://m.example/debian bookworm main contrib\n|http://m.example/debian
options in brackets|sources.list.d/main.list|deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://m.example/debian bookworm main\n|http://m.example/debian
deb822|sources.list.d/debian.sources|Types: deb\n# http://snapshot.debian.org/archive/debian/20250520T000000Z\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\n\nTypes: deb\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\n|http://deb.debian.org/debian
deb822 disabled stanza|sources.list.d/x.sources|Types: deb\nURIs: http://off.example/debian\nSuites: bookworm\nEnabled: no\n\nTypes: deb deb-src\nURIs: http://on.example/debian\nSuites: bookworm\n|http://on.example/debian
other release only|sources.list|deb http://deb.debian.org/debian trixie main\n|(none)
empty|sources.list||(none)
CASES

# With none, it names the files it read and how to add one, and fails.
mkdir -p "$tmp/none/etc/apt"
if msg=$("$find_mirror" "$tmp/none" 2>&1); then echo "no sources: succeeded" >&2; fail=1; fi
grep -qF "$tmp/none/etc/apt/sources.list" <<<"$msg" && grep -q QM_DEBIAN_MIRROR <<<"$msg" ||
  { echo "no sources: unhelpful message: $msg" >&2; fail=1; }
# The setting wins over apt's sources.
[ "$(QM_DEBIAN_MIRROR=http://x.example/debian "$find_mirror" "$tmp/none")" = http://x.example/debian ] ||
  { echo "QM_DEBIAN_MIRROR ignored" >&2; fail=1; }
exit $fail
