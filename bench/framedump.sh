#!/usr/bin/env bash
# Times framedump on a frame file of about 1 GiB next to cat reading the same
# file, once with every view selected and once with three views (the others
# passed over by seeking), and writes the figures into bench/README.md (its
# framedump section only).
#
#   bench/framedump.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the frame file and
# framedump's images; they are removed at the end unless KEEP=1.
# RUNS (default 5) sets how many timed runs each command gets; BUILD (default
# build/) is the build tree and README (default bench/README.md) the file
# whose framedump section is rewritten.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# The measurement: 1028 frames of 1024 x 512 pixels, 2 darks and 114 groups
# of 9 frames, 1,078,034,816 bytes; framedump sees 114 views.
WIDTH=1024
HEIGHT=512
DARKS=2
SCANS=9
VIEWS=113
I0S=8
GROUPS_IN_FILE=$((VIEWS + 1))
FEW_VIEWS=0,56,113

prepare framedump makemeasurement

FILE=$WORK/measurement.his
IMAGES=$WORK/framedump-images
remove_at_exit_unless_kept "$FILE" "$IMAGES"

echo "making $FILE"
"$BUILD/tests/makemeasurement" -x "$WIDTH" -y "$HEIGHT" -d "$DARKS" -s "$SCANS" -v "$VIEWS" \
  -b "$I0S" "$FILE"
SIZE=$(stat -c %s "$FILE")
mkdir -p "$IMAGES"

read_file() {
  cat "$FILE" >/dev/null
}
dump_all() {
  "$BUILD/bin/framedump" "$FILE" "$SCANS" - "$DARKS" "$IMAGES/ri%03d.tif" "$IMAGES/rr%03d.tif" \
    >/dev/null
}
dump_few() {
  "$BUILD/bin/framedump" "$FILE" "$SCANS" "$FEW_VIEWS" "$DARKS" "$IMAGES/ri%03d.tif" \
    "$IMAGES/rr%03d.tif" >/dev/null
}

# The first run only fills the page cache, so that every command reads from memory.
read_file
read -r cat_best cat_median < <(timings read_file)
echo "cat: best $cat_best s, median $cat_median s"
read -r all_best all_median < <(timings dump_all)
echo "framedump, every view: best $all_best s, median $all_median s"
read -r few_best few_median < <(timings dump_few)
echo "framedump, views $FEW_VIEWS: best $few_best s, median $few_median s"

image_bytes=$(stat -c %s "$IMAGES/ri000.tif")

write_section framedump <<SECTION_END
## framedump

What is measured: the wall-clock time of

    framedump measurement.his $SCANS - $DARKS ri%03d.tif rr%03d.tif
    framedump measurement.his $SCANS $FEW_VIEWS $DARKS ri%03d.tif rr%03d.tif

on a synthetic frame file of $SIZE bytes ($((DARKS + GROUPS_IN_FILE * SCANS)) frames of $WIDTH x $HEIGHT
16-bit pixels: $DARKS dark frames, then $GROUPS_IN_FILE view groups of $SCANS frames), read as a named
file, with the report lines to /dev/null and two images per selected view written
to files in the same folder ($image_bytes bytes each), next to the time of
\`cat measurement.his > /dev/null\` on the same file. The file is read once by cat
beforehand, so every command reads it from the page cache; each command is then
timed $RUNS times, and the table gives the best and the median run. With every view
selected framedump reads 8 of every 9 frame bytes (the first frame of a group is
passed over by a seek) and takes the row statistics of every used frame; with
three views it reads the headers of the others and seeks past their pixels.

How to run it: \`bench/framedump.sh [FOLDER]\` builds framedump and makemeasurement in
build/ (BUILD=... for another tree), makes the frame file in FOLDER (default
bench/work/), times the commands, rewrites this section and removes the frame file
and the images again (KEEP=1 keeps them).

$(machine_and_date)

| command | best (s) | median (s) | MiB/s (median) | × cat (medians) |
|---|---:|---:|---:|---:|
| \`cat measurement.his > /dev/null\` | $cat_best | $cat_median | $(mib_per_s "$SIZE" "$cat_median") | 1.0 |
| \`framedump measurement.his $SCANS - ...\` | $all_best | $all_median | $(mib_per_s "$SIZE" "$all_median") | $(ratio "$all_median" "$cat_median") |
| \`framedump measurement.his $SCANS $FEW_VIEWS ...\` | $few_best | $few_median | $(mib_per_s "$SIZE" "$few_median") | $(ratio "$few_median" "$cat_median") |
SECTION_END
