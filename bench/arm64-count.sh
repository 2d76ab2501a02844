#!/usr/bin/env bash
# Instructions an arm64 build runs, counted under qemu-user where no arm64 machine is at hand:
# qemu translates one guest instruction a block and logs each block it runs, so the log's lines
# are the instructions. A count, not a time: emulation says nothing of how fast a CPU runs them.
#
#   bench/arm64-count.sh PROGRAM SIZE [KIND WIDTH]...
#
# PROGRAM is an arm64 engine-schema, built as a release is (cmake -B build/arm64-release
# -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DENGINE_SCHEMA_TESTS=OFF, then cmake --build
# build/arm64-release); each KIND WIDTH (default: typical 140) is a schema of SIZE bytes from
# build/bench's schema-gen (SCHEMA_GEN=PATH chooses another), the same seeded inputs as
# bench/run.sh's. Prints the instructions and the total for each.
set -euo pipefail

if (($# < 2)); then
  echo "usage: bench/arm64-count.sh PROGRAM SIZE [KIND WIDTH]..." >&2
  exit 2
fi
program=$(realpath "$1")
size=$2
shift 2
(($# > 0)) || set -- typical 140
gen=$(realpath "${SCHEMA_GEN:-build/bench/bench/schema-gen}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/inputs"
while (($# >= 2)); do
  "$gen" "$1" "$size" "$2" > "$scratch/inputs/day03_input"
  total=$(cd "$scratch" && qemu-aarch64-static -L /usr/aarch64-linux-gnu -singlestep -d nochain,exec \
    -D "$scratch/log" "$program")
  printf '%-10s %6s  %12d instructions  %s\n' "$1" "$2" "$(grep -c '^Trace' "$scratch/log")" "$total"
  rm -f "$scratch/log"
  shift 2
done
