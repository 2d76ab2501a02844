#!/usr/bin/env bash
# Whole-process benchmark: engine-schema beside `wc -l`, `cat` and hold-input on the same seeded
# schemas.
#
#   bench/run.sh [BUILD_DIR]        (BUILD_DIR defaults to build/bench)
#
# Inputs are generated once into BUILD_DIR/bench-data and kept. Each case runs engine-schema,
# hold-input (which only holds the file as engine-schema does, mapped and paged in), `wc -l` and
# `cat` in turn, RUNS times (default 7), and reports medians: wall time, throughput, the ratio to
# `wc -l`, engine-schema's peak resident memory as a multiple of the input size, the times of the
# three others, and the processor time engine-schema spent in user space (the analysis) and in
# the kernel (mapping the file's pages). Then the memory of inputs of every shape, and the cost of
# an early error in a huge file.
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

# input KIND SIZE WIDTH: prints the directory whose inputs/day03_input holds that schema. Besides
# the kinds of schema-gen, the shapes "empty" (line feeds alone), "dot" (".\n"), "pair" ("1*\n")
# and "every2" (rows of "1." seventy times) are made with yes(1).
input() {
  local dir=$data/$1-$2-$3
  if [[ ! -s $dir/inputs/day03_input ]]; then
    mkdir -p "$dir/inputs"
    local row
    case $1 in
      empty) row='' ;;
      dot) row='.' ;;
      pair) row='1*' ;;
      every2) row=$(printf '1.%.0s' {1..70}) ;;
      *) row= ;;
    esac
    if [[ $1 == empty || $1 == dot || $1 == pair || $1 == every2 ]]; then
      yes "$row" | head -c "$2" > "$dir/inputs/day03_input.part" || true
    else
      "$gen" "$1" "$2" "$3" > "$dir/inputs/day03_input.part"
    fi
    mv "$dir/inputs/day03_input.part" "$dir/inputs/day03_input"
  fi
  realpath "$dir"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run KIND SIZE WIDTH [RUNS]: prints
# "KIND BYTES ES_SECONDS ES_PEAK_KIB WC_SECONDS CAT_SECONDS ES_USER_SECONDS ES_SYSTEM_SECONDS
# HOLD_SECONDS WIDTH".
run() {
  local dir file bytes n=${4:-$runs}
  dir=$(input "$1" "$2" "$3")
  file=$dir/inputs/day03_input
  bytes=$(stat -c %s "$file")
  local es=() rss=() wc=() cat=() user=() sys=() hold=() t m u s
  for ((i = 0; i < n; i++)); do
    read -r t m u s < <("$measure" "$dir" "$program") || { echo "engine-schema failed on $file" >&2; exit 1; }
    es+=("$t"); rss+=("$m"); user+=("$u"); sys+=("$s")
    read -r t m u s < <("$measure" "$dir" "$hold_input" "$file"); hold+=("$t")
    read -r t m u s < <("$measure" "$dir" wc -l "$file"); wc+=("$t")
    read -r t m u s < <("$measure" "$dir" cat "$file"); cat+=("$t")
  done
  echo "$1 $bytes $(printf '%s\n' "${es[@]}" | median) $(printf '%s\n' "${rss[@]}" | median)" \
       "$(printf '%s\n' "${wc[@]}" | median) $(printf '%s\n' "${cat[@]}" | median)" \
       "$(printf '%s\n' "${user[@]}" | median) $(printf '%s\n' "${sys[@]}" | median)" \
       "$(printf '%s\n' "${hold[@]}" | median) $3"
}

table() {
  awk '{
    gbs = $2 / $3 / 1e9
    printf "| %-8s | %5s | %10s | %7.4f | %5.2f | %7.2f | %8.2f | %7.4f | %7.4f | %7.4f | %7.4f | %7.4f |\n",
      $1, $10, $2, $3, gbs, $3 / $5, $4 * 1024 / $2, $5, $6, $9, $7, $8
  }'
}

header='| kind     | width |      bytes | median s |  GB/s | x wc -l | RSS/size | wc -l s |   cat s |  hold s |  user s |   sys s |'
rule='|----------|-------|------------|----------|-------|---------|----------|---------|---------|---------|---------|---------|'

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), kernel $(uname -r)"
echo "Kernel: the program chooses its kernel at run time; runs per case: $runs (medians)"
echo
echo "$header"; echo "$rule"
{
  run typical 1G 140
  run dense 1G 140
  run large 1G 140
  run wild 1G 140
  run typical 19740 140 $((runs * 3))
  run counted 1G 65534
  run counted 1G 140
} | table
echo
echo "Memory by shape (1 GiB each):"
echo "$header"; echo "$rule"
{
  run empty 1G 0 3
  run dot 1G 1 3
  run pair 1G 2 3
  run every2 1G 140 3
} | table
echo
# An over-long first row in a 12 GiB sparse file: the line-1 message, after 64 KiB of it.
sparse=$data/sparse
mkdir -p "$sparse/inputs"
[[ -f $sparse/inputs/day03_input ]] || truncate -s 12G "$sparse/inputs/day03_input"
read -r t m u s < <("$measure" "$sparse" "$program" 2>/dev/null || true)
echo "Over-long first row of a 12 GiB sparse file: $(cd "$sparse" && "$program" 2>&1 >/dev/null || true)"
echo "  in $t s, peak resident memory $((m / 1024)) MiB"
