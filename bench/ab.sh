#!/usr/bin/env bash
# Paired timing of builds on one input, for a host whose speed drifts from minute to minute:
#
#   bench/ab.sh DIR ROUNDS PROGRAM...
#
# DIR holds inputs/day03_input (a directory of BUILD_DIR/bench-data, say). Each round runs every
# PROGRAM once in DIR, in an order that rotates from round to round, on one CPU where taskset is
# there (CPU=N chooses it, 5 by default). It prints each program's fastest run and the median of
# its per-round ratios to the first program's run of the same round: a drift of the host moves the
# runs of a round together, so the ratio stays where a comparison of medians or minima would not.
set -euo pipefail

if (($# < 3)); then
  echo "usage: bench/ab.sh DIR ROUNDS PROGRAM..." >&2
  exit 2
fi
dir=$1
rounds=$2
shift 2
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
count=${#programs[@]}
pin=()
if command -v taskset > /dev/null; then pin=(taskset -c "${CPU:-5}"); fi
cd "$dir"

declare -A micros
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < count; k++)); do
    p=$(((round + k) % count))
    start=$(date +%s%N)
    "${pin[@]}" "${programs[$p]}" > /dev/null
    end=$(date +%s%N)
    micros[$round,$p]=$(((end - start) / 1000))
  done
done

for ((p = 0; p < count; p++)); do
  fastest=
  ratios=()
  for ((round = 0; round < rounds; round++)); do
    t=${micros[$round,$p]}
    if [[ -z $fastest || $t -lt $fastest ]]; then fastest=$t; fi
    ratios+=("$(awk -v a="$t" -v b="${micros[$round,0]}" 'BEGIN { printf "%.4f", a / b }')")
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
  printf '%9.1f ms  x first %s  %s\n' "$(awk -v t="$fastest" 'BEGIN { print t / 1000 }')" "$median" "${programs[$p]}"
done
