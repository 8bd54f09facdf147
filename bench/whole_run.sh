#!/usr/bin/env bash
# Whole-run benchmark: a scripted dialogue with one design table and one analysis
# sweep, report on the local disk, console to /dev/null. Prints wall time, rows per
# second and peak resident memory, for a long run and for a 10-row run.
# Usage: bench/whole_run.sh [path/to/welkap] [design rows] [analysis rows]
set -euo pipefail
binary=$(realpath "${1:-build/welkap}")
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
  (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" "$binary" <input >/dev/null)
  read -r seconds peak_kb <"$work/time"
  local rows
  rows=$(grep -c '^ \{5,6\} *[0-9]' "$work/report.txt" || true)
  awk -v d="$design" -v a="$analysis" -v s="$seconds" -v m="$peak_kb" -v r="$rows" 'BEGIN {
    printf "design rows %d, analysis rows %d: %d table rows written, %.2f s wall, %.0f rows/s, peak RSS %d KiB\n",
           d, a, r, s, (s > 0 ? r / s : 0), m }'
}

run "$design_rows" "$analysis_rows"
run 5 5
