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
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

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

prepare projstats projmoment projmoment_rowsum sinoslice fringefold makemeasurement

MEASUREMENT=$WORK/seed.his
SEED=$WORK/seed.bin
STACK_SMALL=$WORK/stack_small.bin
STACK_LARGE=$WORK/stack_large.bin
STACK_WIDE=$WORK/stack_wide.bin
OUTPUTS=("$WORK/mean.bin" "$WORK/sd.bin" "$WORK/moment.bin" "$WORK/sum.bin" "$WORK/sino.bin")
remove_at_exit "$MEASUREMENT" "$SEED" "$WORK/seed_r.bin"
remove_at_exit_unless_kept "$STACK_SMALL" "$STACK_LARGE" "$STACK_WIDE" "${OUTPUTS[@]}"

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

# The first run only fills the page cache, so that every command reads from memory.
read_stack "$STACK_LARGE"
declare -A BEST MEDIAN
for c in "${COMMANDS[@]}"; do
  read -r "BEST[$c]" "MEDIAN[$c]" < <(timings "$c" "$STACK_LARGE")
  echo "$c: best ${BEST[$c]} s, median ${MEDIAN[$c]} s"
done

# Peak memory: program, its arguments after the stack, then the stacks.
memory_row() {
  local program=$1 label=$2 row f kib
  shift 2
  row="| \`$label\` |"
  for f in "$STACK_SMALL" "$STACK_LARGE" "$STACK_WIDE"; do
    kib=$(peak_kib "$BUILD/bin/$program" "$f" "$@")
    row="$row $(mib $((kib * 1024)) 1) |"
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
  echo "| \`${SHOWN[$c]}\` | ${BEST[$c]} | ${MEDIAN[$c]} | $(mib_per_s "$SIZE" "${MEDIAN[$c]}") |"
done)
ratios=$(for c in stats moment rowsum slice; do
  printf '%s %s, ' "${SHOWN[$c]%% *}" "$(ratio "${MEDIAN[$c]}" "${MEDIAN[read_stack]}")"
done)

write_section projtools <<EOF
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

$(machine_and_date)

| command (large stack) | best (s) | median (s) | MiB/s (median) |
|---|---:|---:|---:|
$time_table

Time against cat (medians): ${ratios%, }.

| peak memory (MiB) | small | large | wide |
|---|---:|---:|---:|
$memory_table

The result arrays are $(mib $((ROWS * SMALL * 8)) 1) MiB each for the small and the wide stack and
$(mib $((ROWS * LARGE * 8)) 1) MiB for the large one (projstats holds two, projmoment one,
sinoslice none). Beyond them every program holds the same few MiB on every
stack: neither longer rows nor more projections cost memory.
EOF
