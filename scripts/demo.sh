#!/usr/bin/env bash
# The typical road of a measurement, on a small synthetic one: builds the
# suite, makes a detector frame file, looks at it with frameprobe and turns it
# into absorption and centroid-shift projections with fringefold, saying at
# every step what came out and where.
#
# Everything happens in a fresh temporary folder, removed at the end; run
# with KEEP=1 to keep it (the script then says where it is).
#
# Each step is a `step` line followed by its commands; a new program of the
# road gets its own step after the last one, reading the files named below.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# The measurement: frames of WIDTH x HEIGHT pixels; DARKS dark frames; VIEWS
# views over half a turn plus the view at 180 degrees, each a group of SCANS
# frames (the first of a group is taken while the stage moves and is skipped,
# the others give one projection column each); the last I0S rows of every
# frame see no object; the rotation axis stands at projection column AXIS.
WIDTH=64
HEIGHT=48
DARKS=2
SCANS=33
VIEWS=16
I0S=8
AXIS=12.5
VIEW_GROUPS=$((VIEWS + 1))
COLUMNS_USED=$((SCANS - 1))

# Files of the road, in the work folder.
FRAMES=measurement.his
ABSORPTION=absorption.bin
SHIFT=shift.bin
ABSORPTION_180=absorption_180.bin
SHIFT_180=shift_180.bin

WORK=$(mktemp -d "${TMPDIR:-/tmp}/xpsuite-demo.XXXXXX")
finish() {
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap finish EXIT

STEP=0
step() {
  STEP=$((STEP + 1))
  printf '\n== %d. %s\n' "$STEP" "$1"
}

# Explanations, one argument per line.
say() {
  printf '   %s\n' "$@"
}

# Shows a command as one would type it, then runs it; the command line goes
# to the terminal even when the command's output is redirected.
exec 3>&1
run() {
  printf '   $ %s\n' "$*" >&3
  "$@"
}

bytes() {
  stat -c %s "$1"
}

# The header numbers of a projection file: width height projections.
projection_size() {
  head -n 1 "$1" | tr '\t' ' '
}

# Projection P of a projection file drawn in characters, every second row:
# "absorption" shades 0 to 1 from '.' to '@'; "shift" marks values beyond
# +-0.1 pixel with '+' and '-'.
picture() {
  local file=$1 p=$2 mode=$3 w h n header
  read -r w h n < <(projection_size "$file")
  header=$(head -n 1 "$file" | wc -c)
  od -A n -v -t f8 -j $((header + p * w * h * 8)) -N $((w * h * 8)) "$file" |
    awk -v w="$w" -v mode="$mode" '
      { for (i = 1; i <= NF; i++) v[n++] = $i }
      END {
        shades = ".:-=+*#%@"
        for (j = 0; j < n / w; j += 2) {
          line = ""
          for (k = 0; k < w; k++) {
            x = v[j * w + k]
            if (mode == "shift") c = x > 0.1 ? "+" : x < -0.1 ? "-" : "."
            else {
              s = int(x * 8 + 0.5)
              c = substr(shades, (s < 0 ? 0 : s > 8 ? 8 : s) + 1, 1)
            }
            line = line c
          }
          print line
        }
      }'
}

# The first projections of two files side by side, with a mark under the
# axis column: side_by_side MODE LEFT RIGHT LEFT_TITLE RIGHT_TITLE.
side_by_side() {
  local mode=$1 mark
  printf '   %-*s   %s\n' "$COLUMNS_USED" "$4" "$5"
  paste -d ' ' <(picture "$2" 0 "$mode") <(picture "$3" 0 "$mode") | sed 's/ /   /; s/^/   /'
  mark=$(awk -v a="$AXIS" -v w="$COLUMNS_USED" 'BEGIN {
    for (k = 0; k < w; k++) s = s (k == int(a) || k == a + 0.5 ? "^" : " ")
    print s }')
  printf '   %s   %s   axis column %s\n' "$mark" "$mark" "$AXIS"
}

cd "$WORK"
PATH="$SUITE_ROOT/build/bin:$SUITE_ROOT/build/tests:$PATH"

step "Build"
suite_install
# The build talks a lot; its log is shown only when it fails.
set +e
(
  set -e
  suite_build "$SUITE_ROOT/build"
) >build.log 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
  cat build.log >&2
  exit "$status"
fi
say "The programs are built in $SUITE_ROOT/build/bin: $(cd "$SUITE_ROOT/build/bin" && echo *)" \
  "and the test tools in $SUITE_ROOT/build/tests." \
  "Working folder: $WORK"

step "A synthetic measurement"
run makemeasurement -x "$WIDTH" -y "$HEIGHT" -d "$DARKS" -s "$SCANS" -v "$VIEWS" -b "$I0S" \
  -a "$AXIS" "$FRAMES" 2>makemeasurement.txt
say "$FRAMES ($(bytes "$FRAMES") bytes) is what an area detector would write:" \
  "$DARKS dark frames (the detector offset alone), then $VIEW_GROUPS view groups of $SCANS frames:" \
  "$VIEWS views over half a turn and one more at 180 degrees. Within a group the stage" \
  "moves the object, two spheres, across the beam: the first frame is taken while it" \
  "moves, each other frame is one column of the projection. Along every detector row" \
  "the beam makes a bright fringe; the object dims it and shifts it along the row." \
  "The last $I0S rows of every frame see no object: they are the reference rows." \
  "makemeasurement's own summary, with the numbers that fringefold needs:"
sed 's/^/     /' makemeasurement.txt

step "frameprobe: what the file holds"
run frameprobe "$FRAMES" >frames.txt 2>total.txt
total=$(cat total.txt)
say "frameprobe prints every frame header on standard output (width, height, pixel" \
  "type) and the bytes the frames take on standard error. It found $(wc -l <frames.txt) frames:"
sort frames.txt | uniq -c | while read -r count fw fh ftype; do
  say "  $count of $fw x $fh pixels, pixel type $ftype (16-bit pixels)"
done
say "that is $DARKS + $VIEW_GROUPS x $SCANS, and $total bytes in all."
if [ "$total" -eq "$(bytes "$FRAMES")" ]; then
  say "This is the size of the file: every byte belongs to a frame."
else
  say "The file holds $(bytes "$FRAMES") bytes: not every byte belongs to a frame."
fi

step "fringefold: absorption and centroid shift"
run fringefold "$FRAMES" "$DARKS" "$I0S" "$SCANS" "$VIEW_GROUPS" \
  "$ABSORPTION" "$SHIFT" "$ABSORPTION_180" "$SHIFT_180"
for f in "$ABSORPTION" "$SHIFT" "$ABSORPTION_180" "$SHIFT_180"; do
  read -r w h n < <(projection_size "$f")
  say "$(printf '%-20s %3d %-11s of %d rows x %d columns, %6d bytes' "$f" "$n" \
    "$([ "$n" -eq 1 ] && echo projection || echo projections)" "$h" "$w" "$(bytes "$f")")"
done
say "" \
  "fringefold subtracts the mean of the $DARKS dark frames, skips the first frame of every" \
  "group and, for each other frame and detector row, compares the row with the mean of" \
  "the frame's last $I0S rows. One value per (frame of the group, detector row, view):" \
  "a column is a stage position, a row a detector row, a projection a view." \
  "" \
  "Absorption = ln(reference row sum / row sum): 0 where the beam misses the object," \
  "about mu x thickness through it. Centroid shift = the row's intensity centroid" \
  "minus that of the reference rows, in pixels along the detector row: the beam bent" \
  "by the object's thickness gradient, positive on one side of a sphere, negative on" \
  "the other." \
  "" \
  "The first $VIEWS groups go to $ABSORPTION and $SHIFT; the group after them, the" \
  "view at 180 degrees, to $ABSORPTION_180 and $SHIFT_180. It holds the object" \
  "mirrored about the rotation axis, which is what an axis search compares with the" \
  "view at 0 degrees:" \
  ""
side_by_side absorption "$ABSORPTION" "$ABSORPTION_180" \
  "absorption, 0 degrees" "absorption, 180 degrees"
say "" "The centroid shift of the same two views ('+' and '-' beyond 0.1 pixel). A shift" \
  "follows the thickness gradient, which changes its sign with the mirror: each" \
  "sphere keeps its '+' side on the left." ""
side_by_side shift "$SHIFT" "$SHIFT_180" "shift, 0 degrees" "shift, 180 degrees"

# Later steps of the road (slopeint, axisfind, sinoslice, projraster, ...)
# go here, one `step` each.

step "Done"
if [ "${KEEP:-0}" = 1 ]; then
  say "Every step ran; the measurement and its projections stay in $WORK."
else
  say "Every step ran; $WORK is removed now (KEEP=1 keeps it)."
fi
