#!/usr/bin/env bash
# Builds the web page and prints its figures: transfer size, first frame over 10 loads,
# frame work (min / median / max), in headless Chromium as a phone.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/web-build.sh >/dev/null
[ -d web/tests/node_modules/playwright-core ] || (cd web/tests && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
NODE_PATH=$PWD/web/tests/node_modules QM_CHROMIUM=$(command -v chromium) node bench/web_page.js
