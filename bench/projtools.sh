#!/usr/bin/env bash
# Times projstats, projmoment (both builds) and sinoslice on a projection
# stack of 1 GiB next to cat reading the same file, records the peak memory
# of each on stacks of three shapes, and writes the figures into
# bench/README.md (its projtools section only).
#
#   bench/projtools.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the stacks and the
# outputs; they are removed at the end unless KEEP=1. RUNS (default 5) sets
# how many timed runs each command gets. BUILD (default build/) is the build
# tree used, README (default bench/README.md) the file the section goes to.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
README=${README:-$ROOT/bench/README.md}
WORK=${1:-$ROOT/bench/work}
RUNS=${RUNS:-5}

# The seed: a synthetic measurement folded into a projection file of 128
# columns x 512 rows x 16 projections (8 MiB), whose values are copied to
# make the stacks. Every stack holds the same values in file order; only
# the header tells how they fall into rows and projections.
SCANS=129
VIEWS=16
ROWS=512
COLUMNS=$((SCANS - 1))
SMALL=256       # projections of the small stack (128 MiB)
LARGE=2048      # projections of the large stack (1 GiB)
WIDE=$((COLUMNS * LARGE / SMALL))  # row length of the wide stack: 1 GiB in SMALL projections
SLICE=100

BEGIN_MARK='<!-- projtools: begin -->'
END_MARK='<!-- projtools: end -->'

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j8 --target projstats projmoment projmoment_rowsum sinoslice fringefold \
  makemeasurement

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
MEASUREMENT=$WORK/seed.his
SEED=$WORK/seed.bin
STACK_SMALL=$WORK/stack_small.bin
STACK_LARGE=$WORK/stack_large.bin
STACK_WIDE=$WORK/stack_wide.bin
OUTPUTS=("$WORK/mean.bin" "$WORK/sd.bin" "$WORK/moment.bin" "$WORK/sum.bin" "$WORK/sino.bin")
SECTION=$(mktemp)
finish() {
  rm -f "$SECTION" "$MEASUREMENT" "$SEED" "$WORK/seed_r.bin"
  [ "${KEEP:-0}" = 1 ] || rm -f "$STACK_SMALL" "$STACK_LARGE" "$STACK_WIDE" "${OUTPUTS[@]}"
}
trap finish EXIT

echo "making the stacks in $WORK"
"$BUILD/tests/makemeasurement" -x 16 -y "$ROWS" -s "$SCANS" -v "$VIEWS" "$MEASUREMENT" 2>/dev/null
"$BUILD/bin/fringefold" "$MEASUREMENT" 2 8 "$SCANS" $((VIEWS + 1)) "$SEED" "$WORK/seed_r.bin"
seed_header=$(head -n 1 "$SEED" | wc -c)
# stack WIDTH HEIGHT PROJECTIONS COPIES FILE: the seed's values COPIES times.
stack() {
  local i
  {
    printf '%d\t%d\t%d\n' "$1" "$2" "$3"
    for ((i = 0; i < $4; i++)); do tail -c +$((seed_header + 1)) "$SEED"; done
  } >"$5"
}
stack "$COLUMNS" "$ROWS" "$SMALL" $((SMALL / VIEWS)) "$STACK_SMALL"
stack "$COLUMNS" "$ROWS" "$LARGE" $((LARGE / VIEWS)) "$STACK_LARGE"
stack "$WIDE" "$ROWS" "$SMALL" $((LARGE / VIEWS)) "$STACK_WIDE"
SIZE=$(stat -c %s "$STACK_LARGE")

# The commands, each on the stack given.
read_stack() { cat "$1" >/dev/null; }
stats() { "$BUILD/bin/projstats" "$1" "${OUTPUTS[0]}" "${OUTPUTS[1]}"; }
moment() { "$BUILD/bin/projmoment" "$1" 0.5 "${OUTPUTS[2]}"; }
rowsum() { "$BUILD/bin/projmoment_rowsum" "$1" 0.5 "${OUTPUTS[3]}"; }
slice() { "$BUILD/bin/sinoslice" "$1" "$SLICE" "${OUTPUTS[4]}"; }
COMMANDS=(read_stack stats moment rowsum slice)
declare -A SHOWN=(
  [read_stack]='cat stack.bin > /dev/null'
  [stats]='projstats stack.bin mean.bin sd.bin'
  [moment]='projmoment stack.bin 0.5 moment.bin'
  [rowsum]='projmoment_rowsum stack.bin 0.5 sum.bin'
  [slice]="sinoslice stack.bin $SLICE sino.bin"
)

# Wall-clock seconds of one run of a command.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# RUNS timings of a command, printed as "best median".
timings() {
  local i times=()
  for ((i = 0; i < RUNS; i++)); do times+=("$(seconds "$@")"); done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
           printf "%.3f %.3f\n", t[1], m }'
}

# Peak resident memory of one run, in KiB.
peak_kib() {
  local report
  report=$(mktemp)
  /usr/bin/time -o "$report" -f %M "$BUILD/bin/$1" "${@:2}"
  tail -n 1 "$report"
  rm -f "$report"
}
mib() {
  awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}
mib_per_s() {
  awk -v b="$SIZE" -v t="$1" 'BEGIN { printf "%.0f", b / 1048576 / t }'
}

# The first run only fills the page cache, so that every command reads from memory.
read_stack "$STACK_LARGE"
declare -A BEST MEDIAN
for c in "${COMMANDS[@]}"; do
  read -r "BEST[$c]" "MEDIAN[$c]" < <(timings "$c" "$STACK_LARGE")
  echo "$c: best ${BEST[$c]} s, median ${MEDIAN[$c]} s"
done

# Peak memory: program, its arguments after the stack, then the stacks.
memory_row() {
  local program=$1 label=$2 row f
  shift 2
  row="| \`$label\` |"
  for f in "$STACK_SMALL" "$STACK_LARGE" "$STACK_WIDE"; do
    row="$row $(mib "$(peak_kib "$program" "$f" "$@")") |"
  done
  echo "$row"
}
memory_table=$(
  memory_row projstats projstats "${OUTPUTS[0]}" "${OUTPUTS[1]}"
  memory_row projmoment projmoment 0.5 "${OUTPUTS[2]}"
  memory_row projmoment_rowsum projmoment_rowsum 0.5 "${OUTPUTS[3]}"
  memory_row sinoslice sinoslice "$SLICE" "${OUTPUTS[4]}"
)
echo "$memory_table"

time_table=$(for c in "${COMMANDS[@]}"; do
  echo "| \`${SHOWN[$c]}\` | ${BEST[$c]} | ${MEDIAN[$c]} | $(mib_per_s "${MEDIAN[$c]}") |"
done)
ratios=$(for c in stats moment rowsum slice; do
  awk -v a="${MEDIAN[$c]}" -v b="${MEDIAN[read_stack]}" -v n="${SHOWN[$c]%% *}" \
    'BEGIN { printf "%s %.1f, ", n, a / b }'
done)
result_mib() {
  awk -v n="$1" 'BEGIN { printf "%.1f", n * 8 / 1048576 }'
}
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)

cat >"$SECTION" <<EOF
## projstats, projmoment, sinoslice

What is measured: the wall-clock time of each program on a projection stack of
$SIZE bytes ($COLUMNS columns x $ROWS rows x $LARGE projections of doubles), read as a
named file with the outputs written to files in the same folder, next to the
time of \`cat stack.bin > /dev/null\`; and the peak resident memory of one run of
each program on three stacks holding the same values: small ($COLUMNS x $ROWS x
$SMALL, 128 MiB), large ($COLUMNS x $ROWS x $LARGE, 1 GiB: 8 times the projections)
and wide ($WIDE x $ROWS x $SMALL, 1 GiB: rows 8 times as long). The stacks are copies
of a projection file that fringefold made from a synthetic measurement. The
large stack is read once by cat beforehand, so every command reads it from the
page cache; each command is then timed $RUNS times, and the table gives the best
and the median run.

How to run it: \`bench/projtools.sh [FOLDER]\` builds the programs in build/, makes
the stacks in FOLDER (default bench/work/), times the commands, measures the
memory with \`/usr/bin/time -f %M\`, rewrites this section and removes the stacks
and the outputs again (KEEP=1 keeps them).

Machine: $(nproc) CPUs ($cpu), $memory of memory, Linux $(uname -r);
$("$compiler" --version | head -n 1), build type $build_type.
Date: $(date -u '+%Y-%m-%d %H:%M UTC').

| command (large stack) | best (s) | median (s) | MiB/s (median) |
|---|---:|---:|---:|
$time_table

Time against cat (medians): ${ratios%, }.

| peak memory (MiB) | small | large | wide |
|---|---:|---:|---:|
$memory_table

The result arrays are $(result_mib $((ROWS * SMALL))) MiB each for the small and the wide stack and
$(result_mib $((ROWS * LARGE))) MiB for the large one (projstats holds two, projmoment one,
sinoslice none). Beyond them every program holds the same few MiB on every
stack: neither longer rows nor more projections cost memory.
EOF

# Only the projtools section is replaced, so that other benchmarks keep theirs.
if [ -f "$README" ] && grep -qxF "$BEGIN_MARK" "$README"; then
  awk -v begin="$BEGIN_MARK" -v end="$END_MARK" -v section="$SECTION" '
    $0 == begin { print; while ((getline line < section) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip' "$README" >"$README.new"
  mv "$README.new" "$README"
else
  { echo; echo "$BEGIN_MARK"; cat "$SECTION"; echo "$END_MARK"; } >>"$README"
fi
echo "results written to $README"
