#!/usr/bin/env bash
# Builds the web page and prints its figures: transfer size, first frame over 10 loads,
# frame work and the interval between animation frames while level 326 is drawn, in
# headless Chromium as a phone, QM_WEB_ROUNDS times (1 unless told); then Lighthouse's
# mobile scores over 5 runs (QM_LIGHTHOUSE_RUNS; 0 leaves Lighthouse out).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/web-build.sh >/dev/null
# playwright-core and Lighthouse, from the lockfile; neither downloads a browser.
if [ ! -d web/tests/node_modules/playwright-core ] || [ ! -d web/tests/node_modules/lighthouse ] ||
   [ web/tests/package-lock.json -nt web/tests/node_modules/.package-lock.json ]; then
  (cd web/tests && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
fi
chromium=$(command -v chromium)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for _ in $(seq "${QM_WEB_ROUNDS:-1}"); do
  NODE_PATH=$PWD/web/tests/node_modules QM_CHROMIUM=$chromium node bench/web_page.js
done
if [ "${QM_LIGHTHOUSE_RUNS:-5}" != 0 ]; then
  QM_CHROMIUM=$chromium node bench/web_lighthouse.mjs
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
