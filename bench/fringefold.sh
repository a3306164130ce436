#!/usr/bin/env bash
# Times fringefold on a frame file of 508 MiB next to cat reading the same
# file, prints both medians and their ratio, and writes the figures into
# bench/README.md (its fringefold section only).
#
#   bench/fringefold.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the frame file and
# fringefold's four outputs; they are removed at the end unless KEEP=1.
# RUNS (default 5) sets how many timed runs each command gets; BUILD (default
# build/) the build tree, README (default bench/README.md) the file whose
# section is rewritten.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# The measurement: 508 frames of 1024 x 512 pixels, 4 darks and 56 groups of
# 9 frames (55 views and the 180-degree view), 532,725,376 bytes.
WIDTH=1024
HEIGHT=512
DARKS=4
SCANS=9
VIEWS=55
I0S=8
GOAL=3  # fringefold should take at most this many times as long as cat
GROUPS_IN_FILE=$((VIEWS + 1))

prepare fringefold makemeasurement

FILE=$WORK/measurement.his
OUTPUTS=("$WORK/aXP.bin" "$WORK/rXP.bin" "$WORK/aXP_180.bin" "$WORK/rXP_180.bin")
remove_at_exit_unless_kept "$FILE" "${OUTPUTS[@]}"

echo "making $FILE"
"$BUILD/tests/makemeasurement" -x "$WIDTH" -y "$HEIGHT" -d "$DARKS" -s "$SCANS" -v "$VIEWS" \
  -b "$I0S" "$FILE"
SIZE=$(stat -c %s "$FILE")
# Written back now, so that no write-back of the fresh file runs beside the timings.
sync "$FILE"

read_file() {
  cat "$FILE" >/dev/null
}
fold_file() {
  "$BUILD/bin/fringefold" "$FILE" "$DARKS" "$I0S" "$SCANS" "$GROUPS_IN_FILE" "${OUTPUTS[@]}"
}

# The first run only fills the page cache, so that both commands read from memory.
read_file
read -r cat_best cat_median < <(timings read_file)
echo "cat: best $cat_best s, median $cat_median s"
read -r fold_best fold_median < <(timings fold_file)
echo "fringefold: best $fold_best s, median $fold_median s"
times_cat=$(ratio "$fold_median" "$cat_median" 2)
echo "fringefold / cat (medians): $times_cat (goal: at most $GOAL)"

output_bytes=$(stat -c %s "${OUTPUTS[0]}")

write_section fringefold <<EOF
## fringefold

What is measured: the wall-clock time of

    fringefold measurement.his $DARKS $I0S $SCANS $GROUPS_IN_FILE aXP.bin rXP.bin aXP_180.bin rXP_180.bin

on a synthetic frame file of $SIZE bytes ($((DARKS + GROUPS_IN_FILE * SCANS)) frames of $WIDTH x $HEIGHT
16-bit pixels: $DARKS dark frames, then $GROUPS_IN_FILE view groups of $SCANS frames, the last one the
180-degree view), read as a named file, with all four outputs written to files in
the same folder ($output_bytes bytes each for the main pair), next to the time of
\`cat measurement.his > /dev/null\` on the same file. The file is read once by cat
beforehand, so both commands read it from the page cache; each command is then
timed $RUNS times, and the table gives the best and the median run. fringefold
passes over the first frame of every group with a seek, so it reads 8 of every 9
frame bytes; cat reads them all.

How to run it: \`bench/fringefold.sh [FOLDER]\` builds fringefold and makemeasurement
in build/ (BUILD=... for another tree), makes the frame file in FOLDER (default
bench/work/), times both commands, prints both medians and their ratio, rewrites
this section and removes the frame file and the outputs again (KEEP=1 keeps them).

$(machine_and_date)

| command | best (s) | median (s) | MiB/s (median) |
|---|---:|---:|---:|
| \`cat measurement.his > /dev/null\` | $cat_best | $cat_median | $(mib_per_s "$SIZE" "$cat_median") |
| \`fringefold measurement.his ...\` | $fold_best | $fold_median | $(mib_per_s "$SIZE" "$fold_median") |

fringefold takes $times_cat times as long as cat (medians); the goal is at most $GOAL times.
EOF
