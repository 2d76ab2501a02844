#!/usr/bin/env bash
# Whole-process benchmark: engine-schema beside `wc -l`, `cat` and hold-input on the same seeded
# schemas.
#
#   bench/run.sh [BUILD_DIR]        (BUILD_DIR defaults to build/bench)
#
# Inputs are generated once into BUILD_DIR/bench-data and kept. Each case runs engine-schema,
# hold-input (which only reads the file into fresh memory, as engine-schema holds it), `wc -l` and
# `cat` in turn, RUNS times (default 7), and reports medians: wall time, throughput, the ratio
# to `wc -l`, engine-schema's peak resident memory as a multiple of the input size, the times of
# the three others, and the processor time engine-schema spent in user space (the analysis) and
# in the kernel (mostly zeroing the fresh pages that hold the input, and copying the file in).
set -euo pipefail

build=${1:-build/bench}
runs=${RUNS:-7}
gen=$build/bench/schema-gen
measure=$build/bench/measure
hold_input=$(realpath "$build/bench/hold-input")
program=$(realpath "$build/engine-schema")
data=$build/bench-data
for tool in "$gen" "$measure" "$program" "$hold_input"; do
  [[ -x $tool ]] || { echo "bench/run.sh: $tool is missing; build with: cmake --workflow --preset bench" >&2; exit 2; }
done

# input KIND SIZE WIDTH: prints the directory whose inputs/day03_input holds that schema.
input() {
  local dir=$data/$1-$2-$3
  if [[ ! -s $dir/inputs/day03_input ]]; then
    mkdir -p "$dir/inputs"
    "$gen" "$1" "$2" "$3" > "$dir/inputs/day03_input.part"
    mv "$dir/inputs/day03_input.part" "$dir/inputs/day03_input"
  fi
  realpath "$dir"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run KIND SIZE WIDTH [RUNS]: prints
# "KIND BYTES ES_SECONDS ES_PEAK_KIB WC_SECONDS CAT_SECONDS ES_USER_SECONDS ES_SYSTEM_SECONDS
# HOLD_SECONDS".
run() {
  local dir file bytes n=${4:-$runs}
  dir=$(input "$1" "$2" "$3")
  file=$dir/inputs/day03_input
  bytes=$(stat -c %s "$file")
  local es=() rss=() wc=() cat=() user=() sys=() hold=() t m u s
  for ((i = 0; i < n; i++)); do
    read -r t m u s < <("$measure" "$dir" "$program") || { echo "engine-schema failed on $file" >&2; exit 1; }
    es+=("$t"); rss+=("$m"); user+=("$u"); sys+=("$s")
    # Fresh memory costs less on some hosts when another program has just freed it, so the order
    # matters: hold-input runs right after engine-schema and gets the memory it freed (its time is
    # then the floor at its lowest); engine-schema runs after `wc -l` and `cat`, which hold little.
    read -r t m u s < <("$measure" "$dir" "$hold_input" "$file"); hold+=("$t")
    read -r t m u s < <("$measure" "$dir" wc -l "$file"); wc+=("$t")
    read -r t m u s < <("$measure" "$dir" cat "$file"); cat+=("$t")
  done
  echo "$1 $bytes $(printf '%s\n' "${es[@]}" | median) $(printf '%s\n' "${rss[@]}" | median)" \
       "$(printf '%s\n' "${wc[@]}" | median) $(printf '%s\n' "${cat[@]}" | median)" \
       "$(printf '%s\n' "${user[@]}" | median) $(printf '%s\n' "${sys[@]}" | median)" \
       "$(printf '%s\n' "${hold[@]}" | median)"
}

table() {
  awk '{
    gbs = $2 / $3 / 1e9
    printf "| %-8s | %13s | %10.4f | %6.2f | %7.2f | %8.2f | %8.4f | %8.4f | %8.4f | %7.4f | %7.4f |\n",
      $1, $2, $3, gbs, $3 / $5, $4 * 1024 / $2, $5, $6, $9, $7, $8
  }'
}

header='| kind     |    size/bytes | median s   |  GB/s  | x wc -l | RSS/size |  wc -l s |    cat s |   hold s |  user s |   sys s |'
rule='|----------|---------------|------------|--------|---------|----------|----------|----------|----------|---------|---------|'

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), kernel $(uname -r)"
echo "Kernel: the program chooses its kernel at run time; runs per case: $runs (medians)"
echo
echo "$header"; echo "$rule"
{
  run typical 1G 140
  run dense 1G 140
  run wild 1G 140
  run typical 19740 140 $((runs * 3))
} | table
echo
echo "Scaling (typical):"
echo "$header"; echo "$rule"
{
  run typical 16M 140
  run typical 128M 140
  run typical 1G 140
} | table
