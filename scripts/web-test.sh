#!/usr/bin/env bash
# Builds the web page (scripts/web-build.sh) and plays it in headless Chromium as a phone
# (web/tests, node's test runner driving Chromium through playwright-core), alone and on a
# throwaway game-services server beside the native game. Where
# emscripten or Chromium cannot be had, says so and passes without running them, unless
# QM_WEB_REQUIRED=1 (CI sets it, so that a page left untested fails there).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --web || true
for tool in emcc chromium node npm tclsh; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web tests skipped: $tool is not installed (scripts/install-deps.sh --web)"
    [ "${QM_WEB_REQUIRED:-0}" = 1 ] && exit 1
    exit 0
  fi
done
./scripts/web-build.sh
# The page's game-services test plays beside the native game and server (web/tests/services.test.js).
cmake --build build --target quillmarch quillmarch-services -j "${QM_JOBS:-4}" >/dev/null ||
  echo "web tests: no native game or game-services server built; the page's services test is skipped"
cd web/tests
# playwright-core only, from the lockfile; it drives Debian's Chromium and downloads no browser.
# (Lighthouse, the benchmark's, is a development dependency: the tests go without it.)
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --omit=dev --no-audit --no-fund --loglevel=error
fi
QM_CHROMIUM=$(command -v chromium) node --test --test-concurrency=1 page.test.js services.test.js
