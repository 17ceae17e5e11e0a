#!/usr/bin/env bash
# The game-services server's .deb on a fresh Debian 12 root: it installs with its
# dependencies and makes its system user, systemd finds nothing wrong with its unit, the
# installed program run as that user with the installed settings answers against a
# throwaway PostgreSQL, and purging leaves none of its files behind.
#   tests/package/services_chroot_test.sh BUILD_DIR
# Needs root, debootstrap and PostgreSQL's server programs; without them it is skipped
# (exit 77). It shares the fresh root and its package cache with deb_chroot_test.sh.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null || ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  echo "skipped: needs root, debootstrap and postgresql"
  exit 77
fi
[ -x "$build/server/quillmarch-services" ] || { echo "skipped: the server is not built"; exit 77; }
. "$(dirname "$0")/debian_root.sh"
qm_root_lock

tmp=$(mktemp -d) && chmod 755 "$tmp"
root=$tmp/root
server=
stop_server() {  # the program, then the shell that started it
  [ -n "$server" ] || return 0
  pkill -TERM -P "$server" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}
cleanup() {
  stop_server
  "$src/scripts/pg-throwaway.sh" stop "$tmp/pg"
  qm_root_umount "$root" && rm -rf "$tmp"
}
trap cleanup EXIT

qm_root_copy "$root"
qm_root_mount "$root" "$qm_root_cache.archives"
cpack --config "$build/CPackConfig.cmake" -B "$tmp/deb" >/dev/null
cp "$tmp"/deb/quillmarch-services_*.deb "$root/tmp/quillmarch-services.deb"

in_root() { qm_root_run "$root" "$@"; }
fail() { echo "$*" >&2; exit 1; }
in_root apt-get update -qq
# systemd only for its unit checker: nothing runs it as the init here.
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends \
  /tmp/quillmarch-services.deb systemd >"$tmp/install.log" 2>&1 || { tail -30 "$tmp/install.log" >&2; exit 1; }
in_root dpkg -L quillmarch-services | sort >"$tmp/files"

in_root quillmarch-services --version | grep -qx "quillmarch-services [0-9.]*" || fail "no version"
# Its own system user, with no login and no home of its own.
IFS=: read -r _ _ uid _ _ home shell <<<"$(in_root getent passwd quillmarch-services)" || fail "no system user"
[ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] && [ "$home" = /var/lib/quillmarch-services ] ||
  fail "unexpected user: uid $uid, home $home, shell $shell"
grep -qx /etc/default/quillmarch-services "$root/var/lib/dpkg/info/quillmarch-services.conffiles" ||
  fail "the settings are not a conffile"
in_root systemd-analyze verify --man=no quillmarch-services.service >"$tmp/verify" 2>&1 ||
  { cat "$tmp/verify" >&2; fail "systemd-analyze verify failed"; }
# Not enabled at install: it needs a database first.
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/quillmarch-services.service" ] ||
  fail "enabled at install"

# The program as the unit runs it: its user, its settings, only the database is the test's.
db=$("$src/scripts/pg-throwaway.sh" start "$tmp/pg")
cat >"$root/tmp/run.sh" <<'RUN'
set -a
. /etc/default/quillmarch-services
set +a
exec setpriv --reuid=quillmarch-services --regid=quillmarch-services --clear-groups -- \
  /usr/bin/quillmarch-services --db "$1" --listen 127.0.0.1:0 $QMS_OPTIONS
RUN
# Without the cache's lock (fd 9): the server must not hold it should it outlive the test.
in_root sh /tmp/run.sh "$db" >"$tmp/out" 2>"$tmp/err" 9>&- &
server=$!
for _ in $(seq 1 100); do grep -q listening "$tmp/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$tmp/out")
[ -n "$port" ] || { cat "$tmp/err" >&2; fail "the installed server did not start"; }
answer() {  # METHOD PATH: the status line and the body
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%s %s HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' "$1" "$2" >&3
  cat <&3
  exec 3<&-
}
answer GET /healthz | grep -q '"ok":true' || fail "no answer to /healthz"
answer POST /v1/accounts | grep -q '^HTTP/1.1 201' || fail "no account made"
pid=$(pgrep -P "$server" -f /usr/bin/quillmarch-services)
[ "$(awk '/^Uid:/ {print $2}' "/proc/$pid/status")" = "$uid" ] || fail "the server does not run as quillmarch-services"
stop_server

DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -qq quillmarch-services >/dev/null
left=0
while read -r f; do
  [ -f "$root$f" ] && { echo "left behind: $f" >&2; left=1; }
done <"$tmp/files"
for d in /usr/share/doc/quillmarch-services /var/lib/quillmarch-services; do
  [ -e "$root$d" ] && { echo "left behind: $d" >&2; left=1; }
done
in_root dpkg -s quillmarch-services >/dev/null 2>&1 && { echo "still installed" >&2; left=1; }
exit $left
