#!/usr/bin/env bash
# Times tablefold on 130 single detector images of 1024 x 1024 pixels (about
# 260 MiB) next to cat reading the same images, and writes the figures into
# bench/README.md (its tablefold section only).
#
#   bench/tablefold.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the images, their tables
# and tablefold's output; they are removed at the end unless KEEP=1.
# RUNS (default 5) sets how many timed runs each command gets; BUILD (default
# build/) the build tree, README (default bench/README.md) the file whose
# section is rewritten.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# The images: makemeasurement's frames cut apart, each frame a file of its
# own (64-byte header, 32-byte comment, pixels). Frames 0 and 1 (darks) are
# the dark table, frames 2 and 3 the reference table, the other 126 the
# sample table; the darks and references are taken at the start and the
# end, the samples in between, so every sample is interpolated.
WIDTH=1024
HEIGHT=1024
FRAMES=130
FRAME_BYTES=$((64 + 32 + WIDTH * HEIGHT * 2))
SAMPLES=$((FRAMES - 4))
# The area of the second run: the middle quarter of every image.
AREA=(256 256 767 767)

prepare tablefold makemeasurement

IMAGES=$WORK/tablefold-images
OUTPUT=$WORK/tablefold-xp.bin
remove_at_exit_unless_kept "$IMAGES" "$OUTPUT"

echo "making $FRAMES images in $IMAGES"
rm -rf "$IMAGES"
mkdir -p "$IMAGES"
"$BUILD/tests/makemeasurement" -x "$WIDTH" -y "$HEIGHT" -d 2 -s 2 -v $(((FRAMES - 2) / 2 - 1)) \
  "$IMAGES/measurement.his" 2>/dev/null
(cd "$IMAGES" && split -b "$FRAME_BYTES" -d -a 4 measurement.his image_ && rm measurement.his)
made=("$IMAGES"/image_*)
[ "${#made[@]}" -eq "$FRAMES" ] || {
  echo "expected $FRAMES images" >&2
  exit 1
}
image() {
  printf '%s/image_%04d' "$IMAGES" "$1"
}
{
  echo "$(image 0) 0"
  echo "$(image 1) $((SAMPLES + 1))"
} >"$IMAGES/d.tbl"
{
  echo "$(image 2) 0"
  echo "$(image 3) $((SAMPLES + 1))"
} >"$IMAGES/i.tbl"
for ((k = 4; k < FRAMES; k++)); do echo "$(image "$k") $((k - 3))"; done >"$IMAGES/t.tbl"
TABLES=("$IMAGES/d.tbl" "$IMAGES/i.tbl" "$IMAGES/t.tbl")
SIZE=$(cat "$IMAGES"/image_* | wc -c)

read_images() {
  cat "$IMAGES"/image_* >/dev/null
}
fold_whole() {
  "$BUILD/bin/tablefold" "${TABLES[@]}" "$OUTPUT"
}
fold_whole_null() {
  "$BUILD/bin/tablefold" "${TABLES[@]}" - >/dev/null
}
fold_area() {
  "$BUILD/bin/tablefold" "${TABLES[@]}" "${AREA[@]}" "$OUTPUT"
}

# The first run only fills the page cache, so that every command reads from memory.
read_images
read -r cat_best cat_median < <(timings read_images)
echo "cat: best $cat_best s, median $cat_median s"
read -r whole_best whole_median < <(timings fold_whole)
echo "tablefold, whole images: best $whole_best s, median $whole_median s"
whole_bytes=$(stat -c %s "$OUTPUT")
read -r null_best null_median < <(timings fold_whole_null)
echo "tablefold, whole images to /dev/null: best $null_best s, median $null_median s"
read -r area_best area_median < <(timings fold_area)
echo "tablefold, middle quarter: best $area_best s, median $area_median s"
area_bytes=$(stat -c %s "$OUTPUT")

write_section tablefold <<EOF
## tablefold

What is measured: the wall-clock time of

    tablefold d.tbl i.tbl t.tbl xp.bin
    tablefold d.tbl i.tbl t.tbl - > /dev/null
    tablefold d.tbl i.tbl t.tbl ${AREA[*]} xp.bin

on $FRAMES single images of $WIDTH x $HEIGHT 16-bit pixels, $SIZE bytes in all (the
frames of a synthetic measurement cut into one file each): 2 dark and 2
reference images at the start and the end of the time range and $SAMPLES sample
images in between, so that every sample is interpolated. The first command
writes $whole_bytes bytes (8 per pixel of each sample) to a file in the same
folder, the second writes the same bytes to /dev/null, the third reads and
writes only the middle quarter of every image ($area_bytes bytes), passing over
the rest by seeking. Next to them, the time of \`cat image_* > /dev/null\`
on the same images. The images are read once by cat beforehand, so every
command reads them from the page cache; each command is then timed $RUNS times,
and the table gives the best and the median run.

How to run it: \`bench/tablefold.sh [FOLDER]\` builds tablefold and makemeasurement
in build/ (BUILD=... for another tree), makes the images in FOLDER (default
bench/work/), times the commands, rewrites this section and removes the
images and the output again (KEEP=1 keeps them).

$(machine_and_date)

| command | best (s) | median (s) | input MiB/s (median) | times cat (medians) |
|---|---:|---:|---:|---:|
| \`cat image_* > /dev/null\` | $cat_best | $cat_median | $(mib_per_s "$SIZE" "$cat_median") | 1.0 |
| \`tablefold ... xp.bin\` | $whole_best | $whole_median | $(mib_per_s "$SIZE" "$whole_median") | $(ratio "$whole_median" "$cat_median") |
| \`tablefold ... - > /dev/null\` | $null_best | $null_median | $(mib_per_s "$SIZE" "$null_median") | $(ratio "$null_median" "$cat_median") |
| \`tablefold ... ${AREA[*]} xp.bin\` | $area_best | $area_median | $(mib_per_s "$SIZE" "$area_median") | $(ratio "$area_median" "$cat_median") |

The MiB/s column counts all image bytes for every command, also for the area
run, which reads a quarter of them.
EOF
