#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-fuzz) and runs each for SECONDS (default 30),
# starting from the committed seed corpus. New inputs go to build-fuzz/corpus/NAME, so
# a later run goes on from there; a crash leaves its input in build-fuzz/crashes/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: record_parse prefs_file scenario_script
# CI runs the short form; a long run is e.g. `scripts/fuzz.sh 3600`.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(record_parse prefs_file scenario_script)
jobs=${QM_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQM_FUZZ=ON -DQM_SANITIZE=ON \
  -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" $(printf -- '--target fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
declare -A seeds=([record_parse]=record [prefs_file]=prefs [scenario_script]=scenario)
declare -A dicts=([record_parse]=json [prefs_file]=json [scenario_script]=scenario)
mkdir -p build-fuzz/crashes
status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  log=build-fuzz/fuzz_$t.log
  echo "fuzz: $t for ${seconds} s"
  if ! build-fuzz/fuzz/fuzz_"$t" "$corpus" "fuzz/corpus/${seeds[$t]}" -dict="fuzz/${dicts[$t]}.dict" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/crashes/"$t"- >"$log" 2>&1; then
    status=1
    tail -n 60 "$log"
    echo "fuzz: $t FAILED; the input is in build-fuzz/crashes/" >&2
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  echo "fuzz: $t: ${execs:-?} executions (${rate:-?}/s), $cov, corpus $(ls "$corpus" | wc -l) files"
done
exit $status
