#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every
# test: unit tests, scenario scripts, then the web page played in headless Chromium
# (scripts/web-test.sh, which installs emscripten and Chromium and says so and skips where
# they cannot be had). --sanitize runs the native tests again in a separate build under
# AddressSanitizer and UndefinedBehaviorSanitizer, with the short reliability runs; the
# page is not built again for it. --no-web leaves the page out, for a quicker round.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
web=true
build=build
flags=(-DQM_WERROR=ON)
for arg in "$@"; do
  case "$arg" in
    --no-web) web=false ;;
    --web) ;;  # the page is tested anyway; kept for older instructions
    --sanitize)
      build=build-sanitize
      flags+=(-DQM_SANITIZE=ON -DQM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
    *) echo "usage: scripts/test.sh [--sanitize] [--no-web]" >&2; exit 2 ;;
  esac
done
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
if [ "$build" = build-sanitize ]; then
  # The short forms of the reliability runs (docs/reliability.md has the long ones).
  ./scripts/soak.sh "${QM_SOAK_LEVELS:-1000}" "$build/quillmarch"
  ./scripts/fuzz.sh "${QM_FUZZ_SECONDS:-20}"
fi
if [ "$build" = build ]; then
  if $web; then
    ./scripts/web-test.sh
  else
    echo "web page tests not run (--no-web)"
  fi
fi
