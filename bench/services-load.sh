#!/usr/bin/env bash
# The game-services server under load: a throwaway PostgreSQL seeded with ACCOUNTS accounts
# (each with a saved game and a score), the server, and CLIENTS concurrent devices saving,
# reading, scoring and asking their rank for SECONDS. Prints the latencies (p50 / p99) of each
# kind, requests a second, requests a second per core of server CPU, and the server's peak
# memory. docs/performance.md has the figures.
# usage: bench/services-load.sh [BUILD_DIR] [ACCOUNTS] [CLIENTS] [SECONDS] [THREADS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} accounts=${2:-1000000} clients=${3:-1000} seconds=${4:-20} threads=${5:-64}
for f in "$build/server/quillmarch-services" "$build/bench/qms_load"; do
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
  "$build/server/quillmarch-services" --db "$db" --listen 127.0.0.1:0 --threads "$threads" \
    --rate-per-address 0 --rate-per-token 0 --quiet >"$dir/out" 2>"$dir/err" &
  server=$!
  for _ in $(seq 1 100); do grep -q listening "$dir/out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$dir/out")
  [ -n "$port" ] || { cat "$dir/err" >&2; exit 1; }
}
start_server   # applies the schema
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
before=$(ticks)
# Requests that failed are counted in its last line; the server's figures are wanted all the same.
"$build/bench/qms_load" 127.0.0.1 "$port" "$clients" "$seconds" | tee "$dir/load" || true
after=$(ticks)
cpu=$(awk -v a="$before" -v b="$after" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }')
total=$(sed -n 's/^total \([0-9]*\) requests.*/\1/p' "$dir/load")
echo "server CPU ${cpu} s; $(awk -v t="$total" -v c="$cpu" 'BEGIN { printf "%.0f", t / c }') requests a second per server core"
echo "server peak memory $(awk '/VmHWM/ {printf "%.1f MiB", $2 / 1024}' "/proc/$server/status") ($threads request threads)"
