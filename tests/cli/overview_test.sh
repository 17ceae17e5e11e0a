#!/usr/bin/env bash
# `quillmarch overview --out`: what it refuses (exit 2, with the reason), and a picture
# too small for the level numbers says that it leaves them out.
#   tests/cli/overview_test.sh QUILLMARCH
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail=0

# arguments | exit status | what standard error says
while IFS='|' read -r args status says; do
  eval "set -- $args"
  got=0
  "$bin" overview "$@" >out 2>err || got=$?
  if [ "$got" != "$status" ] || { [ -n "$says" ] && ! grep -qF -- "$says" err; }; then
    echo "overview $args: exit $got, said: $(cat err); wanted exit $status and: $says" >&2
    fail=1
  fi
done <<'CASES'
--out ""|2|--out wants a file name ending in .png, got ""
--out sheet.jpg|2|--out wants a file name ending in .png, got "sheet.jpg"
--out .png|2|--out wants a file name ending in .png
--levels 122 --out a.png --size 0x100|2|--size wants WIDTHxHEIGHT, 1 to 16384 per side, got 0x100
--levels 122 --out a.png --size 16385x100|2|1 to 16384 per side
--levels 122 --out small.png --size 200x200|0|the level numbers would be under 6 pixels tall, so they are left out
--levels 122 --out Upper.PNG --size 2000x2000|0|
CASES
[ ! -e sheet.jpg ] && [ ! -e a.png ] || { echo "a refused command wrote a file" >&2; fail=1; }
[ -s small.png ] && [ -s Upper.PNG ] || { echo "an accepted command wrote no picture" >&2; fail=1; }
# Numbers big enough to read: no word of them.
"$bin" overview --levels 122 --out big.png --size 2000x2000 >/dev/null 2>err
! grep -q 'left out' err || { echo "numbers said to be left out at 2000 x 2000" >&2; fail=1; }
exit $fail
