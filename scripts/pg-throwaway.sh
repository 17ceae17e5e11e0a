#!/usr/bin/env bash
# A throwaway PostgreSQL cluster in a folder, for the server's tests, its benchmark and
# scripts/services-dev.sh: `pg-throwaway.sh start DIR` makes the cluster, starts it on a free
# loopback port and prints its connection URL; `pg-throwaway.sh stop DIR` stops it (DIR is
# left for the caller to remove). PostgreSQL refuses to run as root, so under root the
# cluster belongs to `nobody`. It trusts every local connection and does not sync to disk:
# for tests only, never for players' data.
set -euo pipefail
usage() { echo "usage: scripts/pg-throwaway.sh start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg-throwaway: PostgreSQL's server programs are missing (apt-get install postgresql-15)" >&2
  exit 1
fi
as=()
if [ "$(id -u)" -eq 0 ]; then as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --); fi
case "$cmd" in
  start)
    mkdir -p "$dir"
    [ ${#as[@]} -eq 0 ] || chown nobody:nogroup "$dir"
    chmod 700 "$dir"
    if ! "${as[@]}" test -w "$dir"; then
      echo "pg-throwaway: $dir must be reachable by user nobody (its parent folders open to others)" >&2
      exit 1
    fi
    "${as[@]}" "$bin/initdb" -D "$dir/data" -U qm -A trust -E UTF8 --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    for _ in $(seq 1 20); do
      port=$(( 20000 + RANDOM % 40000 ))
      if "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
           -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300" \
           start >/dev/null 2>&1; then
        echo "postgresql://qm@127.0.0.1:$port/postgres"
        exit 0
      fi
    done
    echo "pg-throwaway: PostgreSQL would not start; its log:" >&2
    tail -20 "$dir/server.log" >&2 || true
    exit 1 ;;
  stop)
    [ -d "$dir/data" ] || exit 0
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true ;;
  *) usage ;;
esac
