# Sourced: a minimal Debian 12 root (debootstrap --variant=minbase, whose apt sources are
# the one-line /etc/apt/sources.list), made once and kept in $QM_DEBOOTSTRAP_CACHE
# (default ~/.cache/quillmarch/bookworm-root); each user works in a copy of it.
#   qm_root_lock        one user at a time on the cache (fd 9, held until qm_root_unlock)
#   qm_root_copy DEST   makes the cached root if it is missing, copies it to DEST
#   qm_root_mount ROOT ARCHIVES   /proc, /dev/pts, /dev/shm, the package cache ARCHIVES
#   qm_root_umount ROOT          undoes qm_root_mount; fails if anything is still mounted
#   qm_root_run ROOT CMD...      runs CMD in ROOT with a clean environment
qm_root_cache=${QM_DEBOOTSTRAP_CACHE:-$HOME/.cache/quillmarch/bookworm-root}
qm_root_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)

qm_root_lock() {
  mkdir -p "$(dirname "$qm_root_cache")"
  exec 9>"$qm_root_cache.lock"
  flock 9
}
qm_root_unlock() { exec 9>&-; }

qm_root_copy() {
  local dest=$1 mirror log
  if [ ! -d "$qm_root_cache" ]; then
    mirror=$("$qm_root_scripts/apt-mirror.sh") || mirror=http://deb.debian.org/debian
    log=$(mktemp)
    debootstrap --variant=minbase bookworm "$qm_root_cache.partial" "$mirror" >"$log" 2>&1 ||
      { tail -20 "$log" >&2; rm -f "$log"; return 1; }
    rm -f "$log"
    mv "$qm_root_cache.partial" "$qm_root_cache"
  fi
  cp -a "$qm_root_cache" "$dest"
  cp /etc/resolv.conf "$dest/etc/resolv.conf"
}

qm_root_mount() {
  local root=$1 archives=$2
  mkdir -p "$archives/partial"
  mount -t proc proc "$root/proc"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount --bind "$archives" "$root/var/cache/apt/archives"
}

qm_root_umount() {
  local root=$1 m left
  # Anything mounted below the root, deepest first (a test inside may have mounted more).
  for m in $(awk -v r="$root/" 'index($2, r) == 1 {print $2}' /proc/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  left=$(awk -v r="$root/" 'index($2, r) == 1 {print $2}' /proc/mounts)
  [ -z "$left" ] || { echo "still mounted: $left" >&2; return 1; }
}

qm_root_run() {
  local root=$1; shift
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games \
    HOME=/root LANG=C.UTF-8 "$@"
}
