#!/usr/bin/env bash
# The renderer's frame costs as min / median / max over repeated runs of the Google
# Benchmark cases in bench/render_bench.cpp (CPU time of the drawing, in ms).
#
#   bench/render_figures.sh [QM_BENCH_BINARY] [REPETITIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/bench/qm_bench}
reps=${2:-9}
"$bench" --benchmark_filter='Repaint|LineStep|Unchanged|WinMoment|NewBoard' --benchmark_repetitions="$reps" \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '
    # Only the single runs, not the aggregates Google Benchmark adds (name_mean, ...).
    $1 ~ /^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
      name = $1; gsub(/"/, "", name)
      if (!(name in n)) order[++k] = name
      v[name, ++n[name]] = $4 + 0   # cpu_time, in the unit of the case (ms)
    }
    END {
      printf "%-28s %9s %9s %9s\n", "case", "min", "median", "max"
      for (i = 1; i <= k; i++) {
        c = order[i]; m = n[c]
        for (a = 1; a <= m; a++) s[a] = v[c, a]
        for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++) if (s[b] < s[a]) { t = s[a]; s[a] = s[b]; s[b] = t }
        med = m % 2 ? s[(m + 1) / 2] : (s[m / 2] + s[m / 2 + 1]) / 2
        printf "%-28s %6.3f ms %6.3f ms %6.3f ms\n", c, s[1], med, s[m]
      }
    }'
