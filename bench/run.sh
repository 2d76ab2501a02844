#!/usr/bin/env bash
# Whole-process benchmark: engine-schema beside `wc -l`, `cat` and read-input on the same seeded
# schemas.
#
#   bench/run.sh [BUILD_DIR]        (BUILD_DIR defaults to build/bench)
#   BASELINE=OTHER/engine-schema bench/run.sh     (also times another build, in the same runs)
#   SETTLE=1 bench/run.sh           (each input dropped from the page cache and read back first)
#   CPU=N bench/run.sh              (every run on CPU N, where taskset is there; 5 by default)
#
# Inputs are generated once into BUILD_DIR/bench-data and kept. Each case runs engine-schema,
# read-input (which only reads the file as engine-schema does, through the same buffer), `wc -l`
# and `cat` in turn, and the BASELINE program if one is given, RUNS times (default 7), and
# reports medians: wall time, throughput, the ratio to `wc -l`, engine-schema's peak resident
# memory in MiB and as a multiple of the input size, the times of the others, and the processor
# time engine-schema spent in user space (the analysis) and in the kernel (reading the file).
# The ratios to `wc -l` and to the baseline are the medians of each round's own ratio, not
# ratios of medians: on a host whose speed drifts from minute to minute, the runs of one round
# drift together. So do the runs of one CPU: the CPUs of a virtual machine on a shared host may
# differ by a factor of two at the same moment, which runs left to the scheduler would put into
# the ratios.
# Then the memory of inputs of every shape, a schema summed under a 128 MiB address space, and
# the cost of an early error in a huge file.
set -euo pipefail

build=${1:-build/bench}
runs=${RUNS:-7}
gen=$build/bench/schema-gen
measure=$build/bench/measure
read_input=$(realpath "$build/bench/read-input")
baseline=${BASELINE:+$(realpath "$BASELINE")}
program=$(realpath "$build/engine-schema")
data=$build/bench-data
pin=()
if command -v taskset > /dev/null; then pin=(taskset -c "${CPU:-5}"); fi
for tool in "$gen" "$measure" "$program" "$read_input" ${baseline:+"$baseline"}; do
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

# settle FILE: drops FILE from the page cache and reads it back once, so that the cache holds it
# as a read from disk leaves it, in large pieces where the file system allows, whatever wrote it
# and whatever the runs before left of it. How the cache holds a file moves what mapping it costs
# several-fold, and differs between a file just written and one read back.
settle() { dd if="$1" iflag=nocache count=0 status=none && cat "$1" > /dev/null; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run KIND SIZE WIDTH [RUNS]: prints
# "KIND BYTES ES_SECONDS ES_PEAK_KIB WC_SECONDS CAT_SECONDS ES_USER_SECONDS ES_SYSTEM_SECONDS
# READ_SECONDS WIDTH BASELINE_SECONDS X_WC X_BASELINE" (BASELINE_SECONDS and X_BASELINE 0 without
# a baseline).
run() {
  local dir file bytes n=${4:-$runs}
  dir=$(input "$1" "$2" "$3")
  file=$dir/inputs/day03_input
  bytes=$(stat -c %s "$file")
  [[ -n ${SETTLE:-} ]] && settle "$file"
  local es=() rss=() wc=() cat=() user=() sys=() reads=() base=(0) xwc=() xbase=(0) t m u s
  for ((i = 0; i < n; i++)); do
    read -r t m u s < <("${pin[@]}" "$measure" "$dir" "$program") || { echo "engine-schema failed on $file" >&2; exit 1; }
    es+=("$t"); rss+=("$m"); user+=("$u"); sys+=("$s")
    read -r t m u s < <("${pin[@]}" "$measure" "$dir" "$read_input" "$file"); reads+=("$t")
    if [[ -n $baseline ]]; then
      ((i == 0)) && base=() && xbase=()
      read -r t m u s < <("${pin[@]}" "$measure" "$dir" "$baseline") || { echo "$baseline failed on $file" >&2; exit 1; }
      base+=("$t"); xbase+=("$(ratio "${es[-1]}" "$t")")
    fi
    read -r t m u s < <("${pin[@]}" "$measure" "$dir" wc -l "$file"); wc+=("$t"); xwc+=("$(ratio "${es[-1]}" "$t")")
    read -r t m u s < <("${pin[@]}" "$measure" "$dir" cat "$file"); cat+=("$t")
  done
  echo "$1 $bytes $(printf '%s\n' "${es[@]}" | median) $(printf '%s\n' "${rss[@]}" | median)" \
       "$(printf '%s\n' "${wc[@]}" | median) $(printf '%s\n' "${cat[@]}" | median)" \
       "$(printf '%s\n' "${user[@]}" | median) $(printf '%s\n' "${sys[@]}" | median)" \
       "$(printf '%s\n' "${reads[@]}" | median) $3 $(printf '%s\n' "${base[@]}" | median)" \
       "$(printf '%s\n' "${xwc[@]}" | median) $(printf '%s\n' "${xbase[@]}" | median)"
}

table() {
  awk '{
    gbs = $2 / $3 / 1e9
    base = $11 > 0 ? sprintf("%7.4f | %6.3f", $11, $13) : "      - |      -"
    printf "| %-8s | %5s | %10s | %8.4f | %5.2f | %7.2f | %8.1f | %8.2f | %7.4f | %7.4f | %7.4f | %7.4f | %7.4f | %s |\n",
      $1, $10, $2, $3, gbs, $12, $4 / 1024, $4 * 1024 / $2, $5, $6, $9, $7, $8, base
  }'
}

header='| kind     | width |      bytes | median s |  GB/s | x wc -l | peak MiB | RSS/size | wc -l s |   cat s |  read s |  user s |   sys s |  base s | x base |'
rule='|----------|-------|------------|----------|-------|---------|----------|----------|---------|---------|---------|---------|---------|---------|--------|'

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), kernel $(uname -r)"
echo "Kernel: the program chooses its kernel at run time; runs per case: $runs (medians)${pin[*]:+; every run on CPU ${CPU:-5}}"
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
echo "Row shapes that make the walk change paths (256 MiB each):"
echo "$header"; echo "$rule"
{
  run twins 256M 1 3
  run gaps 256M 1 3
  run turns 256M 5 3
  run ragged 256M 11 3
  run ragged 256M 20 3
  run ragged 256M 40 3
  run returns 256M 140 3
  run steps 256M 64 3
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
# A gigabyte under a 128 MiB address space: the exact total, as without the limit.
typical=$(input typical 1G 140)
expected=$(cd "$typical" && "$program")
limited=$(cd "$typical" && ulimit -v 131072 && "$program" 2>&1 || true)
echo "1 GiB typical under a 128 MiB address space: $([[ $limited == "$expected" ]] && echo "the same total" || echo "FAILED: $limited")"
# An over-long first row in a 12 GiB sparse file: the line-1 message, after 64 KiB of it, with no
# limit and under a 40 MiB address space.
sparse=$data/sparse
mkdir -p "$sparse/inputs"
[[ -f $sparse/inputs/day03_input ]] || truncate -s 12G "$sparse/inputs/day03_input"
read -r t m u s < <("$measure" "$sparse" "$program" 2>/dev/null || true)
echo "Over-long first row of a 12 GiB sparse file: $(cd "$sparse" && "$program" 2>&1 >/dev/null || true)"
echo "  in $t s, peak resident memory $((m / 1024)) MiB"
echo "  under a 40 MiB address space: $(cd "$sparse" && ulimit -v 40960 && "$program" 2>&1 >/dev/null || true)"
