#!/usr/bin/env bash
# Replays one scenario script and compares its transcript with the expected one beside
# it (NAME.script -> NAME.expected). QM_UPDATE_GOLDEN=1 rewrites the expected file.
# A script may name its own flags on a first line "# args: ...", where @TMP@ stands for
# a fresh temporary folder.
set -euo pipefail
bin=$1
script=$2
expected=${script%.script}.expected
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
args=$(sed -n '1s/^# args: //p' "$script")
args=${args//@TMP@/$tmp}
# shellcheck disable=SC2086
status=0
"$bin" --headless --script "$script" $args >"$tmp/out" 2>"$tmp/err" || status=$?
if [ -s "$tmp/err" ]; then sed 's/^/stderr: /' "$tmp/err" >>"$tmp/out"; fi
echo "exit: $status" >>"$tmp/out"
if [ "${QM_UPDATE_GOLDEN:-0}" = 1 ]; then
  cp "$tmp/out" "$expected"
  echo "updated $expected"
  exit 0
fi
if ! diff -u "$expected" "$tmp/out"; then
  echo "transcript of $script differs from $expected (QM_UPDATE_GOLDEN=1 to accept)" >&2
  exit 1
fi
