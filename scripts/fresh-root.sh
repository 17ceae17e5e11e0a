#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would: on a fresh clone of this checkout's
# committed HEAD, in a minimal Debian 12 root (debootstrap --variant=minbase, one-line apt
# sources; tests/package/debian_root.sh makes it once and caches it). First the test
# command, ./scripts/test.sh, then the play command, whose game runs with SDL's offscreen
# driver for a few seconds and is asked to quit. --short runs, instead of the test command,
# what catches a missing tool or apt source quickly: the dependencies, the build, the native
# tests but the package test, the .deb and the web build's source fetch.
#   scripts/fresh-root.sh [--short]
# Needs root and debootstrap. Downloaded packages are kept in $QM_FRESH_ARCHIVES (default
# beside the cached root); everything else starts empty. The root's work runs on
# $QM_FRESH_CPUS processors (default 6), the machine being shared.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
src=$PWD
short=false
case "${1:-}" in
  "") ;;
  --short) short=true ;;
  *) echo "usage: scripts/fresh-root.sh [--short]" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "fresh-root: needs root and debootstrap (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
. tests/package/debian_root.sh
start=$(date +%s)
say() { echo "fresh-root: $* ($(( $(date +%s) - start )) s)"; }
trap 'echo "fresh-root: failed, exit $? ($(( $(date +%s) - start )) s)" >&2' ERR

tmp=$(mktemp -d)
root=$tmp/root
cleanup() { qm_root_umount "$root" && rm -rf "$tmp"; }
trap cleanup EXIT
qm_root_lock
qm_root_copy "$root"
qm_root_unlock
# Its own package cache, so that a long run does not hold up the package test's.
archives=${QM_FRESH_ARCHIVES:-$qm_root_cache.fresh-archives}
mkdir -p "$archives"
exec 8>"$archives.lock"
flock 8
qm_root_mount "$root" "$archives"
# The package test inside makes its own root from the same cache as ours.
mkdir -p "$root/root/.cache/quillmarch" "$(dirname "$qm_root_cache")"
mount --bind "$(dirname "$qm_root_cache")" "$root/root/.cache/quillmarch"

# The root trusts the local certificate authorities this machine trusts (a company proxy's,
# say), as the newcomer's own machine would; ca-certificates takes them in when the
# dependencies install it.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
fi

# A newcomer's clone: what is committed, nothing of this checkout's build or caches.
git clone -q --no-checkout "$src" "$root/root/quillmarch"
git -C "$root/root/quillmarch" checkout -q --detach "$(git rev-parse HEAD)"
say "root ready, $(git rev-parse --short HEAD) cloned"

cpus=${QM_FRESH_CPUS:-6}
last=$(( $(nproc) - 1 )); [ "$cpus" -le "$last" ] || cpus=$(( last + 1 ))
in_root() {
  taskset -c "0-$(( cpus - 1 ))" chroot "$root" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games HOME=/root \
    LANG=C.UTF-8 TERM=dumb ${QM_WEB_REQUIRED:+QM_WEB_REQUIRED=$QM_WEB_REQUIRED} \
    bash -c "cd /root/quillmarch && $1"
}

if $short; then
  in_root './scripts/install-deps.sh'
  say "dependencies installed"
  in_root 'cmake -S . -B build -G Ninja -DQM_WERROR=ON >/dev/null && cmake --build build'
  say "built"
  in_root 'ctest --test-dir build --output-on-failure -j "$(nproc)" -E "^package\.(deb|services)_chroot$"'
  in_root 'cpack --config build/CPackConfig.cmake -B /tmp/deb >/dev/null && ls /tmp/deb/quillmarch_*.deb'
  in_root './scripts/web-build.sh --sources-only'
  say "native tests passed, package made, web sources fetched"
else
  in_root './scripts/test.sh'
  say "the test command passed"
fi
# The play command, word for word; the game is asked to quit (SIGTERM, which SDL turns into
# a quit event) once it has run a few seconds, and must exit cleanly.
play=$(sed -n '/^Play/,/^```$/{/^\.\/scripts/p}' "$root/root/quillmarch/README.md")
case "$play" in
  *' && ./build/quillmarch') play="( ${play% ./build/quillmarch} exec ./build/quillmarch )" ;;
  *) echo "fresh-root: README.md's play command is not what this script knows: $play" >&2; exit 1 ;;
esac
in_root "export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
  $play & pid=\$!
  # Once the build is done, the process is the game.
  until [ \"\$(readlink /proc/\$pid/exe)\" = /root/quillmarch/build/quillmarch ]; do
    kill -0 \$pid 2>/dev/null || break; sleep 1
  done
  sleep 5; kill -TERM \$pid 2>/dev/null; wait \$pid"
say "the play command started the game and it quit cleanly"
