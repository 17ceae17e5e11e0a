#!/usr/bin/env bash
# The game-services server under load: a throwaway PostgreSQL seeded with ACCOUNTS accounts
# (each with a saved game and a score), the server, and CLIENTS concurrent devices saving,
# reading, scoring and asking their rank for SECONDS. Prints the latencies (p50 / p99) of each
# kind, requests a second, requests a second per core of server CPU, and the server's peak
# memory. docs/performance.md has the figures.
# usage: bench/services-load.sh [BUILD_DIR] [ACCOUNTS] [CLIENTS] [SECONDS] [THREADS] [RUNS] [SERVER...]
# With RUNS, each server binary (default: the build's) is measured RUNS times, in turn on the
# one seeded database (a million accounts take minutes to make), and the figures end with
# min / median / max per server: an older binary beside the build's gives a before and after
# of the same hour.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} accounts=${2:-1000000} clients=${3:-1000} seconds=${4:-20} threads=${5:-64} runs=${6:-1}
shift $(( $# < 6 ? $# : 6 ))
servers=("$@")
[ ${#servers[@]} -gt 0 ] || servers=("$build/server/quillmarch-services")
for f in "${servers[@]}" "$build/bench/qms_load"; do
  [ -x "$f" ] || { echo "services-load: build first ($f is missing)" >&2; exit 1; }
done
dir=$(mktemp -d) && chmod 755 "$dir"
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  scripts/pg-throwaway.sh stop "$dir/pg"
  rm -rf "$dir"
}
trap cleanup EXIT
db=$(scripts/pg-throwaway.sh start "$dir/pg")
psql=(psql -q -v ON_ERROR_STOP=1 "$db")

start_server() {
  "$1" --db "$db" --listen 127.0.0.1:0 --threads "$threads" \
    --rate-per-address 0 --rate-per-token 0 --quiet >"$dir/out" 2>"$dir/err" &
  server=$!
  for _ in $(seq 1 100); do grep -q listening "$dir/out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$dir/out")
  [ -n "$port" ] || { cat "$dir/err" >&2; exit 1; }
}
start_server "${servers[0]}"  # applies the schema
t0=$(date +%s)
"${psql[@]}" <<SQL
INSERT INTO accounts (name) SELECT 'player ' || g FROM generate_series(1, $accounts) g;
INSERT INTO devices (token_hash, account_id) SELECT sha256(int8send(id)), id FROM accounts;
INSERT INTO saved_games (account_id, name, data, version, level)
  SELECT id, 'progress', repeat('x', 2000), 1, 1 + (random() * 1100)::int FROM accounts;
INSERT INTO scores (board, account_id, score) SELECT 'levels', id, 1 + (random() * 1100)::int FROM accounts;
INSERT INTO score_counts (board, score, players) SELECT board, score, count(*) FROM scores GROUP BY board, score;
VACUUM ANALYZE;
SQL
echo "seeded $accounts accounts in $(( $(date +%s) - t0 )) s"
# The rank of a player near the bottom: the query the leaderboard runs, timed alone.
"${psql[@]}" -c '\timing on' -c "SELECT 1 + COALESCE((SELECT sum(players) FROM score_counts WHERE board = 'levels' AND score > 3), 0)" \
  | sed -n 's/^Time: /rank query alone (a low score, warm): /p'

ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
hz=$(getconf CLK_TCK)
kill "$server" && wait "$server" 2>/dev/null || true
server=
for run in $(seq 1 "$runs"); do
  for s in "${!servers[@]}"; do
    bin=${servers[$s]}
    start_server "$bin"
    echo "== run $run of $runs: $bin (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    before=$(ticks)
    # Requests that failed are counted in its last line; the server's figures are wanted all the same.
    "$build/bench/qms_load" 127.0.0.1 "$port" "$clients" "$seconds" | tee "$dir/load" || true
    after=$(ticks)
    cpu=$(awk -v a="$before" -v b="$after" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }')
    total=$(sed -n 's/^total \([0-9]*\) requests.*/\1/p' "$dir/load")
    percore=$(awk -v t="$total" -v c="$cpu" 'BEGIN { printf "%.0f", t / c }')
    mem=$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$server/status")
    echo "server CPU ${cpu} s; $percore requests a second per server core"
    echo "server peak memory $mem MiB ($threads request threads)"
    kill "$server" && wait "$server" 2>/dev/null || true
    server=
    # One line of figures per run, for the summary.
    awk -v s="$s" -v pc="$percore" -v mem="$mem" '
      /^(save|read|score|rank) / { f = f " " $5 " " $8 }
      /^total / { rps = $7; failed = $10 }
      END { print s f, rps, failed, pc, mem }' "$dir/load" >>"$dir/figures"
  done
done
if [ "$runs" -gt 1 ]; then
  echo "== min / median / max of $runs runs"
  for s in "${!servers[@]}"; do
    echo "${servers[$s]}:"
    awk -v s="$s" '$1 == s' "$dir/figures" | awk '
      { n++; for (i = 2; i <= NF; i++) v[i, n] = $i }
      END {
        split("save-p50 save-p99 read-p50 read-p99 score-p50 score-p99 rank-p50 rank-p99 requests/s failed per-core MiB", name, " ")
        for (i = 2; i <= 13; i++) {
          for (a = 1; a <= n; a++) x[a] = v[i, a]
          for (a = 1; a <= n; a++) for (b = a + 1; b <= n; b++) if (x[b] + 0 < x[a] + 0) { t = x[a]; x[a] = x[b]; x[b] = t }
          printf "  %-10s %s / %s / %s\n", name[i - 1], x[1], x[int((n + 1) / 2)], x[n]
        }
      }'
  done
fi
