#!/usr/bin/env bash
# Kills the game with SIGKILL in the middle of saving, ROUNDS times (default 1000), and
# checks after every kill that the next start finds the last completed save or the one
# being made, never less and never an unreadable store. CI runs 60 rounds as part of
# the unit tests; this is the long run.
#   scripts/kill.sh [ROUNDS] [BUILD]   defaults: 1000, build
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1000}
build=${2:-build}
[ -x "$build/tests/qm_tests" ] || { echo "kill: no $build/tests/qm_tests (build first)" >&2; exit 2; }
report=$(mktemp)
trap 'rm -f "$report" "$report.log"' EXIT
start=$(date +%s)
QM_KILL_ROUNDS=$rounds "$build/tests/qm_tests" --gtest_filter='SaveKillTest.*' --gtest_output="xml:$report" \
  --gtest_brief=1 >"$report.log" || { cat "$report.log"; exit 1; }
prop() { grep -o "name=\"$1\" value=\"[0-9]*\"" "$report" | head -1 | grep -o "[0-9]*\"$" | tr -d \"; }
echo "kill: $(prop rounds) kills in $(( $(date +%s) - start )) s: $(prop rounds_killed_mid_save) in the middle of" \
  "a save (its temporary file left behind), $(prop rounds_with_new_record) after a new record; one save takes" \
  "$(prop save_us) us; no record lost or unreadable"
