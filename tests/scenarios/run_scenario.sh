#!/usr/bin/env bash
# Replays one scenario script and compares its transcript with the expected one beside
# it (NAME.script -> NAME.expected). QM_UPDATE_GOLDEN=1 rewrites the expected file.
# A script may name its own flags on a first line "# args: ...", where @TMP@ stands for
# a fresh temporary folder.
#
# Every start-up calls all three scripted clients, so a transcript that kept every
# client's lines would fail at any change of what a client is asked at start-up, whatever
# the scenario is about. The lines of a client ("ads: ", "services: ", "notify: ", and
# for notify also the six-line console report of a notification the game receives, since
# the start notification fires 10 s into any run) are therefore kept only where the script
# steers that client (uses its command) or names it on a line "# clients: NAME..." (a
# scenario about what the game asks of a client it leaves at its defaults). Everything
# else the run prints is kept.
set -euo pipefail
bin=$1
script=$2
expected=${script%.script}.expected
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
args=$(sed -n '1s/^# args: //p' "$script")
args=${args//@TMP@/$tmp}

clients=(ads services notify)
named=$(sed -n 's/^# clients: //p' "$script")
for name in $named; do
  case " ${clients[*]} " in
    *" $name "*) ;;
    *) echo "$script: '# clients:' names '$name'; the clients are ${clients[*]}" >&2; exit 1 ;;
  esac
done
dropped=()
for client in "${clients[@]}"; do
  if ! grep -q "^$client " "$script" && [[ " $named " != *" $client "* ]]; then
    dropped+=("$client")
  fi
done

# shellcheck disable=SC2086
status=0
"$bin" --headless --script "$script" $args >"$tmp/run" 2>"$tmp/err" || status=$?
awk -v dropped=" ${dropped[*]} " '
  skip > 0 { skip--; next }
  match($0, /^[a-z]+: /) && index(dropped, " " substr($0, 1, RLENGTH - 2) " ") { next }
  /^console: Notification received : [0-9]+$/ && index(dropped, " notify ") { skip = 5; next }
  { print }
' "$tmp/run" >"$tmp/out"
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
