#!/usr/bin/env bash
# quillmarch-headless: linked with no SDL (so the game cannot reach the desktop backend
# unnoticed), and still the scenario runner and the window-less commands.
#   headless_test.sh QUILLMARCH_HEADLESS
set -uo pipefail
bin=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

libs=$(ldd "$bin") || fail "ldd could not read $bin"
grep -q 'libc\.so' <<<"$libs" || fail "ldd lists no libc, so it proves nothing:"$'\n'"$libs"
if grep -qi 'libSDL' <<<"$libs"; then fail "$bin links SDL:"; grep -i sdl <<<"$libs"; fi

out=$(printf 'start\ntap TapPlay\nsolve\ndump\n' | "$bin" --headless --script - 2>&1)
status=$?
[ $status -eq 0 ] || fail "a scenario from standard input ended with status $status:"$'\n'"$out"
grep -q '^state {.*"currentLevel":2' <<<"$out" || fail "the scenario did not win level 1:"$'\n'"$out"

[ "$("$bin" levels | wc -l)" -eq 1101 ] || fail "levels did not print 1101 levels"

# What needs a window is refused with a reason, not attempted.
out=$("$bin" 2>&1); status=$?
[ $status -eq 2 ] && grep -q 'no window' <<<"$out" || fail "no arguments: status $status, $out"
out=$("$bin" shot --script x --out y.png 2>&1); status=$?
[ $status -eq 2 ] || fail "shot: status $status, $out"

[ $failures -eq 0 ] && echo "quillmarch-headless links no SDL and runs scenarios"
exit $((failures > 0))
