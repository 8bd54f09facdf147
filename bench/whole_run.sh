#!/usr/bin/env bash
# Whole-run benchmark: a scripted dialogue with one design table and one analysis
# sweep, report on the local disk, console to /dev/null. Prints wall time, rows per
# second and peak resident memory (median of three runs), for a long run and for
# a 10-row run.
# With the benchmark program beside the binary (bench/welkap_bench), it also
# measures the floor of an analysis row in the same folder: the model's cost
# (CCHGN + HCNBW) plus one write(2) of a 60-byte report line.
# Usage: bench/whole_run.sh [path/to/welkap] [design rows] [analysis rows]
set -euo pipefail
binary=$(realpath "${1:-build/welkap}")
bench_binary=$(dirname "$binary")/bench/welkap_bench
design_rows=${2:-10000}
analysis_rows=${3:-1000000}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/welkap-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

run() {
  local design=$1 analysis=$2
  local s_step f_step
  s_step=$(awk -v n="$design" 'BEGIN { printf "%.9g", 1.0 / n }')
  f_step=$(awk -v n="$analysis" 'BEGIN { printf "%.9g", 4.0 / n }')
  # S from one step to 1 and frequencies from 8 GHz by steps of 4/n: q + 1.4 gives
  # the requested rows (the frequency sweep one more, its stop value included).
  printf 'report.txt\n2\n10 20\n%s 1 %s\n2.927 7.259\n8 %s %s\n0 0 0\n0 0\n0 0 0\n0 0\n' \
    "$s_step" "$s_step" "$(awk -v s="$f_step" -v n="$analysis" 'BEGIN { printf "%.9g", 8 + s * (n - 1) }')" \
    "$f_step" >"$work/input"
  # The median wall time of three runs; the largest peak memory.
  local times=() peak_kb=0 t m
  for _ in 1 2 3; do
    (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" "$binary" <input >/dev/null)
    read -r t m <"$work/time"
    times+=("$t")
    ((m > peak_kb)) && peak_kb=$m
  done
  seconds=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 2p)
  local rows
  rows=$(grep -c '^ \{5,6\} *[0-9]' "$work/report.txt" || true)
  awk -v d="$design" -v a="$analysis" -v s="$seconds" -v m="$peak_kb" -v r="$rows" 'BEGIN {
    printf "design rows %d, analysis rows %d: %d table rows written, %.2f s wall, %.0f rows/s, peak RSS %d KiB\n",
           d, a, r, s, (s > 0 ? r / s : 0), m }'
}

run "$design_rows" "$analysis_rows"
long_seconds=$seconds
run 5 5
short_seconds=$seconds

if [[ -x $bench_binary ]]; then
  (cd "$work" && "$bench_binary" --benchmark_filter='BM_AnalysisRowModelOnly|BM_ReportLineWrite' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=csv \
    2>/dev/null) >"$work/floor.csv"
  model_ns=$(awk -F, '/BM_AnalysisRowModelOnly_median/ { print $4 }' "$work/floor.csv")
  write_ns=$(awk -F, '/BM_ReportLineWrite_median/ { print $4 }' "$work/floor.csv")
  awk -v m="$model_ns" -v w="$write_ns" -v l="$long_seconds" -v s="$short_seconds" \
      -v d="$design_rows" -v a="$analysis_rows" 'BEGIN {
    per_row = (l - s) * 1e9 / (a + 1)
    printf "floor per analysis row: model %.0f ns + write(2) %.0f ns = %.0f ns\n", m, w, m + w
    printf "whole run per analysis row (design rows included): %.0f ns, %.1f %% above the floor\n",
           per_row, (per_row / (m + w) - 1) * 100 }'
fi
