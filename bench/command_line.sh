#!/usr/bin/env bash
# Command-line benchmark: a 1,000,000-row `welkap gain` in csv to /dev/null and a
# 1,801-point `welkap pattern` cut, each the median wall time of five runs, with
# the floor of the same work done in the process without output
# (bench/welkap_cli_bench beside the binary).
# Usage: bench/command_line.sh [path/to/welkap]
set -euo pipefail
binary=$(realpath "${1:-build/welkap}")
floor_binary=$(dirname "$binary")/bench/welkap_cli_bench

median_seconds() {  # command...: the median wall time of five runs, to the millisecond
  local times=() t
  for _ in 1 2 3 4 5; do
    t=$( { TIMEFORMAT=%3R; time "$@" >/dev/null 2>/dev/null; } 2>&1)
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}

gain=("$binary" gain --aperture 7.4 --slant 18.4 --frequency 8:11.999996:0.000004 --format csv)
rows=$("${gain[@]}" | tail -n +2 | wc -l)
seconds=$(median_seconds "${gain[@]}")
awk -v r="$rows" -v s="$seconds" 'BEGIN {
  printf "gain, %d csv rows to /dev/null: %.2f s wall, %.0f rows/s\n", r, s, r / s }'

pattern=("$binary" pattern --aperture 2.927 --slant 7.259 --frequency 10 --units in
  --theta 0:90:0.05 --format csv)
points=$("${pattern[@]}" | tail -n +2 | wc -l)
seconds=$(median_seconds "${pattern[@]}")
awk -v p="$points" -v s="$seconds" 'BEGIN {
  printf "pattern, %d-point cut in csv: %.1f ms wall\n", p, 1000 * s }'

if [[ -x $floor_binary ]]; then
  "$floor_binary" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
fi
