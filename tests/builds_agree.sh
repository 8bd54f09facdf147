#!/usr/bin/env bash
# The README's optimisation and tolerance study give the same bytes from
# another build of the program: PROGRAM (say one built with -DWELKAP_AVX2=OFF)
# runs the README's optimise and tolerance commands, with glibc's maths library
# held to its variants for processors without AVX2 and FMA, as on an older
# machine, and every file they write is compared with the one of that name in
# REFERENCE: the folder where the default build ran the README's examples (the
# Python tests keep it as <build>/readme-session), or, given a program there,
# the folder that program's run of the same commands makes.
#
#   tests/builds_agree.sh PROGRAM REFERENCE_FOLDER
#   tests/builds_agree.sh PROGRAM --run DEFAULT_PROGRAM
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "$1")

mapfile -t commands < <(grep -E '^\$ welkap (optimise|tolerance) ' "$root/README.md" | sed 's/^\$ welkap //')
if ((${#commands[@]} != 2)); then
  echo "builds_agree: expected the README's optimise and tolerance commands, found ${#commands[@]}"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run FOLDER PROGRAM [VARIABLE=VALUE...]: the README's commands in order (the
# study reads the sections the optimisation wrote).
run() {
  local folder=$1 runner=$2
  shift 2
  mkdir -p "$folder"
  for command in "${commands[@]}"; do
    read -ra arguments <<<"$command"
    (cd "$folder" && env "$@" "$runner" "${arguments[@]}")
  done
}

if [[ $2 == --run ]]; then
  reference=$work/default
  run "$reference" "$(realpath "$3")"
else
  reference=$(realpath "$2")
fi
run "$work/other" "$program" GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4,-AVX

files=0
for file in "$work/other"/*; do
  name=$(basename "$file")
  if [[ ! -f $reference/$name ]]; then
    echo "builds_agree: $reference/$name is missing (run the Python tests first, or --run)"
    exit 1
  fi
  if ! cmp "$reference/$name" "$file"; then
    echo "builds_agree: $name differs from the default build's"
    diff "$reference/$name" "$file" | head -n 20 || true
    exit 1
  fi
  files=$((files + 1))
done
echo "builds agree: the README's ${#commands[@]} commands, $files files the same to the byte"
