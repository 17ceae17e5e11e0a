#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every
# test (unit tests and scenario scripts). --sanitize does the same in a separate build
# under AddressSanitizer and UndefinedBehaviorSanitizer. --web then also builds the web
# page and plays it in headless Chromium (scripts/web-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
web=false
if [ "${1:-}" = "--web" ]; then
  web=true
  shift
fi

build=build
flags=(-DQM_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags+=(-DQM_SANITIZE=ON -DQM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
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
if $web; then
  ./scripts/web-test.sh
elif [ "$build" = build ]; then
  echo "web page tests not run (scripts/test.sh --web runs them)"
fi
