#!/usr/bin/env bash
# Every figure of docs/performance.md's table in one run: builds Release in
# build-release, then measures, side by side,
#  - start-up to the first frame and peak resident memory, against sgt-signpost, on one
#    warm Xvfb and on a new Xvfb for each run (bench/startup_vs_signpost.sh), and the
#    game's medians as a share of sgt-signpost's;
#  - the CPU time of one frame at 1080 x 1920 (bench/render_bench.cpp: the whole picture,
#    a step of the line, a frame where nothing moved);
#  - the size of the stripped binary and the installed size of the .deb;
# and prints one table with min / median / max.
#
#   bench/table.sh [ROUNDS] [--update-doc]
#
# --update-doc writes the table into docs/performance.md between its "bench/table.sh"
# markers, so the figures there are what this prints, never typed.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=15
update=0
for a in "$@"; do
  case $a in
    --update-doc) update=1 ;;
    *) rounds=$a ;;
  esac
done
build=build-release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

load=$(cut -d' ' -f1 /proc/loadavg)
echo "building Release in $build ..." >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QM_JOBS:-4}" >/dev/null

echo "start-up, $rounds rounds a program and X server state ..." >&2
QM_BENCH_RAW=$work/startup bench/startup_vs_signpost.sh "$build/quillmarch" "$rounds" >/dev/null

echo "frame CPU at 1080 x 1920 ..." >&2
"$build/bench/qm_bench" --benchmark_filter='(Repaint|LineStep|Unchanged)/1080/1920' \
  --benchmark_repetitions="$rounds" --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"/ {gsub(/"/, "", $1); split($1, n, "/"); print n[1], $4}' \
  >"$work/frames"

strip -o "$work/quillmarch" "$build/quillmarch"
binary_kb=$(( $(stat -c %s "$work/quillmarch") / 1024 ))
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
installed_kb=$(dpkg-deb -f "$work"/deb/quillmarch_*.deb Installed-Size)

# name value lines -> "min / median / max" per name, in order of first appearance.
stats() {
  awk '
    { v[$1] = v[$1] " " $2; n[$1]++; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
    END {
      for (i = 1; i <= k; i++) {
        m = split(substr(v[order[i]], 2), a, " ")
        for (x = 1; x <= m; x++) for (y = x + 1; y <= m; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
        med = m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
        printf "%s %s %s %s %d\n", order[i], a[1], med, a[m], m
      }
    }'
}
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }

{
  echo "| measure | min | median | max | runs |"
  echo "| --- | --- | --- | --- | --- |"
  for mode in warm new; do
    label=$([ "$mode" = warm ] && echo "one warm Xvfb" || echo "a new Xvfb per run")
    for prog in quillmarch sgt-signpost; do
      grep "^$mode $prog " "$work/startup" | grep -oE 'first_frame_ms=[0-9.]+' | sed "s/.*=/first /" >"$work/f" || true
      grep "^$mode $prog " "$work/startup" | grep -oE 'peak_rss_kb=[0-9.]+' | sed "s/.*=/rss /" >"$work/r" || true
      read -r _ lo med hi n < <(stats <"$work/f")
      echo "$mode first $prog $med" >>"$work/medians"
      row "start-up to first frame, $prog, $label" "$(printf '%.1f ms' "$lo")" "$(printf '%.1f ms' "$med")" "$(printf '%.1f ms' "$hi")" "$n"
      read -r _ lo med hi n < <(stats <"$work/r")
      echo "$mode rss $prog $med" >>"$work/medians"
      row "peak RSS, $prog, $label" "$(awk -v v="$lo" 'BEGIN{printf "%.1f MB", v/1024}')" \
        "$(awk -v v="$med" 'BEGIN{printf "%.1f MB", v/1024}')" "$(awk -v v="$hi" 'BEGIN{printf "%.1f MB", v/1024}')" "$n"
    done
  done
  while read -r name lo med hi n; do
    what=${name#BM_}
    row "frame CPU at 1080 x 1920, $what" "$(printf '%.3f ms' "$lo")" "$(printf '%.3f ms' "$med")" "$(printf '%.3f ms' "$hi")" "$n"
  done < <(stats <"$work/frames")
  row "stripped binary" "$binary_kb KB" "$binary_kb KB" "$binary_kb KB" 1
  row ".deb installed size" "$installed_kb KB" "$installed_kb KB" "$installed_kb KB" 1
  # The targets: at most half of sgt-signpost's time to the first frame, under half of
  # its peak memory.
  echo
  echo "| the game's median as a share of sgt-signpost's | first frame (target: at most 0.50) | peak RSS (target: under 0.50) |"
  echo "| --- | --- | --- |"
  awk '
    { m[$1, $2, $3] = $4 }
    END {
      split("warm new", modes, " ")
      label["warm"] = "one warm Xvfb"; label["new"] = "a new Xvfb per run"
      for (i = 1; i <= 2; i++) {
        k = modes[i]
        f = m[k, "first", "quillmarch"] / m[k, "first", "sgt-signpost"]
        r = m[k, "rss", "quillmarch"] / m[k, "rss", "sgt-signpost"]
        printf "| %s | %.2f: %s | %.2f: %s |\n", label[k], f, f <= 0.5 ? "met" : "not met", r, r < 0.5 ? "met" : "not met"
      }
    }' "$work/medians"
} >"$work/table"
cat "$work/table"

if [ "$update" = 1 ]; then
  doc=docs/performance.md
  begin='<!-- bench/table.sh: begin -->'
  end='<!-- bench/table.sh: end -->'
  {
    echo "$begin"
    echo
    echo "Written by \`bench/table.sh $rounds --update-doc\` on $(date -u +%Y-%m-%d) (Release build, $(nproc) cores of"
    echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $load when it began); run it again"
    echo "rather than editing these figures. Start-up is timed as described above; frame CPU is"
    echo "bench/render_bench.cpp's level 900 at 1080 x 1920, one repetition a run."
    echo
    cat "$work/table"
    echo
    echo "$end"
  } >"$work/section"
  if grep -qF "$begin" "$doc"; then
    awk -v b="$begin" -v e="$end" -v f="$work/section" '
      $0 == b { while ((getline l < f) > 0) print l; skip = 1; next }
      $0 == e { skip = 0; next }
      !skip' "$doc" >"$work/doc"
  else
    { cat "$doc"; echo; echo "## All figures in one run"; echo; cat "$work/section"; } >"$work/doc"
  fi
  cp "$work/doc" "$doc"
  echo "updated $doc" >&2
fi
