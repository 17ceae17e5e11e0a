#!/usr/bin/env bash
# The .deb installs on a fresh Debian 12 root with its dependencies, runs, and uninstalls
# leaving none of its files behind.
#   tests/package/deb_chroot_test.sh BUILD_DIR
# Needs root and debootstrap; without either it is skipped (exit 77). The fresh root is
# made once (tests/package/debian_root.sh) and each run works in a copy of it; downloaded
# packages are kept beside it, so later runs skip debootstrap and the downloads.
set -euo pipefail
build=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "skipped: needs root and debootstrap"
  exit 77
fi
. "$(dirname "$0")/debian_root.sh"
# Runs from two checkouts share the root and its package cache, whose apt lock the second
# would find taken: one at a time.
qm_root_lock

tmp=$(mktemp -d)
root=$tmp/root
cleanup() { qm_root_umount "$root" && rm -rf "$tmp"; }
trap cleanup EXIT

qm_root_copy "$root"
qm_root_mount "$root" "$qm_root_cache.archives"

cpack --config "$build/CPackConfig.cmake" -B "$tmp/deb" >/dev/null
deb=$(ls "$tmp"/deb/quillmarch_*.deb)
cp "$deb" "$root/tmp/quillmarch.deb"

in_root() { qm_root_run "$root" "$@"; }
in_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends /tmp/quillmarch.deb >"$tmp/install.log" 2>&1 ||
  { tail -30 "$tmp/install.log" >&2; exit 1; }
in_root dpkg -L quillmarch | sort >"$tmp/files"

in_root quillmarch --version | grep -qx "quillmarch [0-9.]*"
# The display face comes with the package; libnotify, only recommended, does not, and the
# game runs without it.
[ -f "$root/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf" ] || { echo "Quicksand not installed" >&2; exit 1; }
! in_root dpkg -s libnotify4 >/dev/null 2>&1 || { echo "libnotify4 installed though only recommended" >&2; exit 1; }
printf 'start\n' >"$root/tmp/start.script"
in_root quillmarch shot --script /tmp/start.script --out /tmp/start.png --size 270x480 >/dev/null
[ -s "$root/tmp/start.png" ] || { echo "the installed game drew no picture" >&2; exit 1; }
out=$(printf 'start\ntap TapPlay\nsolve\ndump currentLevel\n' | in_root quillmarch --headless --script -)
grep -q '^state {"currentLevel":2}$' <<<"$out" || { echo "unexpected transcript:" >&2; echo "$out" >&2; exit 1; }

DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -qq quillmarch >/dev/null
left=0
while read -r f; do
  [ -f "$root$f" ] && { echo "left behind: $f" >&2; left=1; }
done <"$tmp/files"
# The folder only the game uses goes with it.
for d in /usr/share/doc/quillmarch; do
  [ -e "$root$d" ] && { echo "left behind: $d" >&2; left=1; }
done
in_root dpkg -s quillmarch >/dev/null 2>&1 && { echo "still installed" >&2; left=1; }
exit $left
