#!/usr/bin/env bash
# The .debs (the game, and the game-services server when it is built) pass Debian's
# package checker with its pedantic, experimental and information checks on.
#   tests/package/lintian_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$tmp" >/dev/null 2>&1
# With the information tags too, which say whether the hardening flags took
# (hardening-no-fortify-functions, hardening-no-bindnow, binary-has-unneeded-section).
# Left out: spelling-error-in-binary, which finds "ment" among the program's bytes, and
# package-supports-alternative-init-but-no-init.d-script: the server runs under systemd
# only, whose unit holds its confinement (an init.d script would run it unconfined).
status=0
lintian -I -E --pedantic --suppress-tags spelling-error-in-binary,package-supports-alternative-init-but-no-init.d-script \
  --fail-on error,warning,info,pedantic,experimental "$tmp"/*.deb \
  >"$tmp/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$tmp/lintian.log" >&2 || true
exit $status
