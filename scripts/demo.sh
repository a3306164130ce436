#!/usr/bin/env bash
# The typical road of a measurement, on a small synthetic one: builds the
# suite, makes a detector frame file, looks at it with frameprobe, turns it
# into absorption and centroid-shift projections with fringefold, then takes
# them through projslope and slopeint, axisfind, sinoslice and gridraster,
# projstats, projraster and shiftmatch, and framedump, saying at every step
# what came out and where.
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
SLOPE=absorption_slope.bin            # projslope of the absorption
ABSORPTION_BACK=absorption_back.bin   # slopeint of that slope
THICKNESS=shift_integrated.bin        # slopeint of the centroid shift
RMSD_TABLE=rmsd.txt                   # axisfind's table of RMSD by shift
RI_IMAGES=ri_%02d.tif                 # framedump, one pair of images per view
RR_IMAGES=rr_%02d.tif
SINOGRAM_ROW=17                       # the detector row of the sinogram; it crosses the upper sphere
SINOGRAM=sinogram.bin
SINOGRAM_TIFF=sinogram.tif
ROW_MEAN=row_mean.bin                 # projstats
ROW_SD=row_sd.bin
VIEW_IMAGES=view%02d.tif               # projraster: absorption, automatic scale
SHIFT_IMAGES=shift%02d.tif             # projraster: centroid shift, fixed scale
SHIFT_BASE=-2                         # value of sample 0 of the shift images
SHIFT_STEP=0.015625                   # 1/64 pixel per sample unit: 8 bits cover -2 to +1.98
TIFF_BASE=-0.05                       # shiftmatch: sample s is the absorption
TIFF_STEP=0.0001                      #   TIFF_BASE + TIFF_STEP x s
MATCH_IMAGES=match_%02d.tif
MATCH_0=match_00.tif
MATCH_1=match_01.tif
STRETCHED_IMAGES=stretched_%02d.tif
STRETCHED_0=stretched_00.tif
MATCH_TABLE=match_rmsd.txt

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

# Projection P of a projection file drawn in characters, every second row.
# MODE "shift" marks values beyond +-0.1 pixel with '+' and '-'; a number
# FULL shades values from 0 ('.') to FULL ('@'), "absorption" from 0 to 1.
picture() {
  local file=$1 p=$2 mode=$3 w h n header
  read -r w h n < <(projection_size "$file")
  header=$(head -n 1 "$file" | wc -c)
  [ "$mode" = absorption ] && mode=1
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
              s = int(x / mode * 8 + 0.5)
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

# The largest value of a projection file, and the largest difference between
# two projection files of the same size.
largest() {
  od -A n -v -t f8 -j "$(head -n 1 "$1" | wc -c)" "$1" |
    awk '{ for (i = 1; i <= NF; i++) if (n++ == 0 || $i > m) m = $i } END { printf "%.3f", m }'
}
largest_difference() {
  paste <(od -A n -v -w8 -t f8 -j "$(head -n 1 "$1" | wc -c)" "$1") \
    <(od -A n -v -w8 -t f8 -j "$(head -n 1 "$2" | wc -c)" "$2") |
    awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d } END { printf "%.4f", m }'
}

# The samples of a float TIFF image of W x H drawn in characters, every second
# row, shaded from '.' at the image's smallest value to '@' at its largest.
# The samples start at byte 8, right after the file header.
float_picture() {
  local file=$1 w=$2 h=$3
  od -A n -v -t f4 -j 8 -N $((w * h * 4)) "$file" |
    awk -v w="$w" '
      { for (i = 1; i <= NF; i++) v[n++] = $i }
      END {
        lo = v[0]; hi = v[0]
        for (i = 1; i < n; i++) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
        shades = ".:-=+*#%@"
        for (j = 0; j < n / w; j += 2) {
          line = ""
          for (k = 0; k < w; k++) {
            s = hi > lo ? int((v[j * w + k] - lo) / (hi - lo) * 8 + 0.5) : 0
            line = line substr(shades, s + 1, 1)
          }
          print line
        }
      }'
}

# Two images side by side: float_pair LEFT RIGHT LEFT_TITLE RIGHT_TITLE.
float_pair() {
  printf '   %-*s   %s\n' "$COLUMNS_USED" "$3" "$4"
  paste -d ' ' <(float_picture "$1" "$COLUMNS_USED" "$HEIGHT") \
    <(float_picture "$2" "$COLUMNS_USED" "$HEIGHT") | sed 's/ /   /; s/^/   /'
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

step "projslope and slopeint: a derivative and its integral"
run projslope "$ABSORPTION" "$SLOPE"
run slopeint "$SLOPE" 0 "$ABSORPTION_BACK"
say "projslope takes the central difference of every row of $ABSORPTION along its" \
  "columns (the scan direction): $SLOPE holds the absorption's slope, as a" \
  "gradient-sensing measurement would see it, in a file of the same size." \
  "slopeint integrates every projection along its rows again: it" \
  "transforms the slope by dense sine and cosine matrix products (OpenBLAS), weights" \
  "every frequency and transforms back. With TOP 0 nothing but the integration is" \
  "done, so $ABSORPTION_BACK is the absorption once more: its values, up to" \
  "$(largest "$ABSORPTION"), come back within $(largest_difference "$ABSORPTION" "$ABSORPTION_BACK"). The largest differences sit at the" \
  "rim of the small sphere, where the absorption jumps within one column: the" \
  "central difference spreads the jump over two columns, and its integral keeps" \
  "that blur. An integral of slopes cannot know the level of a row either; slopeint" \
  "takes every row to 0 beyond both ends, as it is where the beam misses the object."

step "slopeint: what the centroid shift adds up to"
run slopeint "$SHIFT" 0 "$THICKNESS"
say "The centroid shift is the beam's deflection by the object's thickness gradient" \
  "along the scan direction, so slopeint of $SHIFT gives the object's refraction" \
  "projection: thickness weighted by the refractive decrement of each sphere, where" \
  "the absorption weights it by the attenuation. The two spheres trade places: the" \
  "large one refracts strongly and absorbs weakly, the small one absorbs strongly and" \
  "refracts weakly. View 0, absorption shaded 0 to 1, integrated shift 0 to 4 pixels:" \
  ""
printf '   %-*s   %s\n' "$COLUMNS_USED" "absorption" "integrated shift"
paste -d ' ' <(picture "$ABSORPTION" 0 1) <(picture "$THICKNESS" 0 4) | sed 's/ /   /; s/^/   /'
say "" "A larger TOP (slopeint $SHIFT 1 ...) damps what changes quickly from row to row" \
  "against what changes along the row: it calms streaks along noisy rows, and blurs" \
  "the spheres' top and bottom edges in exchange."

RMSD_TABLE=rmsd.txt

step "axisfind: the rotation axis"
run axisfind "$ABSORPTION" "$ABSORPTION_180" 0.25 0.1 "$RMSD_TABLE" >axis.txt
read -r axis_low axis_high axis_found <axis.txt
read -r shift_low shift_high shift_found < <(tail -n 1 axis.txt)
say "axisfind takes the first projection of each file, the view at 0 degrees and the" \
  "view at 180 degrees, mirrors the second left to right and compares the two by" \
  "their root-mean-square deviation (RMSD) for every horizontal shift within 0.25 of" \
  "the $COLUMNS_USED columns and every vertical shift within 0.1 of the $HEIGHT rows." \
  "A horizontal shift s stands for the axis at column ((columns - 1) + s) / 2." \
  "Its two result lines:" \
  "  $(sed -n 1p axis.txt | tr '\t' ' ')   axis columns at both ends of the search, and the one found" \
  "  $(sed -n 2p axis.txt | tr '\t' ' ')   vertical shifts searched ($shift_low to $shift_high rows), and the one found" \
  "" \
  "The RMSD at the vertical shift $shift_found, one line per horizontal shift ('#' for 0.02):"
awk -F '\t' -v dy="$shift_found" -v w="$COLUMNS_USED" -v found="$axis_found" '
  $2 == dy {
    axis = (w - 1 + $1) / 2
    bar = ""
    for (i = 0; i < $3 / 0.02 && i < 30; i++) bar = bar "#"
    printf "     shift %3d  axis %5.1f  RMSD %.4f  %s%s\n", $1, axis, $3, bar,
      axis == found ? "   <- smallest" : ""
  }' "$RMSD_TABLE"
say "" "makemeasurement put the rotation axis at column $AXIS; axisfind found $axis_found" \
  "(search from $axis_low to $axis_high), with a vertical shift of $shift_found rows." \
  "The whole table, $(wc -l <"$RMSD_TABLE") lines of x shift, y shift and RMSD, is in $RMSD_TABLE."

step "sinoslice: the sinogram of one detector row"
run sinoslice "$ABSORPTION" "$SINOGRAM_ROW" "$SINOGRAM"
read -r w h < <(projection_size "$SINOGRAM")
say "$SINOGRAM ($(bytes "$SINOGRAM") bytes) is an array file of $h rows x $w columns:" \
  "row p is detector row $SINOGRAM_ROW of view p, column for column. The row crosses" \
  "the upper sphere, which lies off the rotation axis: as the object turns, the" \
  "sphere's trace wanders across the columns along a sine. Views 0, 2, 4, ...:" ""
picture "$SINOGRAM" 0 absorption | sed 's/^/   /'
run gridraster "$SINOGRAM" 8 "$SINOGRAM_TIFF" 2>gridraster.txt
read -r lo hi < <(sed -n 2p gridraster.txt)
say "" "gridraster wrote $SINOGRAM_TIFF ($(bytes "$SINOGRAM_TIFF") bytes), one 8-bit grey image" \
  "of $w x $h pixels, stretched from the lowest absorption of the sinogram ($lo)" \
  "to the highest ($hi); it printed the array size and these two values on" \
  "standard error."

step "projstats: mean and spread of every row"
run projstats "$ABSORPTION" "$ROW_MEAN" "$ROW_SD"
read -r w h < <(projection_size "$ROW_MEAN")
say "Two array files of $h rows x $w columns, one column per view and one row per" \
  "detector row: the mean ($ROW_MEAN) and the standard deviation ($ROW_SD)" \
  "of the row's $COLUMNS_USED absorption values. gridunpack prints an array file as" \
  "text, one value per line; view 0, every third detector row:" ""
# Column 0 of both arrays, then one line per third row with a bar for the mean.
run gridunpack "$ROW_MEAN" "%.4f" >mean.txt
run gridunpack "$ROW_SD" "%.4f" >sd.txt
say ""
paste <(awk -v w="$w" 'NR > 1 && (NR - 2) % w == 0' mean.txt) \
  <(awk -v w="$w" 'NR > 1 && (NR - 2) % w == 0' sd.txt) |
  awk -v rows="$HEIGHT" -v refs="$I0S" '
    (NR - 1) % 3 == 0 {
      bar = ""
      for (i = int($1 * 50 + 0.5); i > 0; i--) bar = bar "#"
      note = NR > rows - refs ? "  reference row" : ""
      printf "   row %2d   mean %7.4f   sd %6.4f   %s%s\n", NR - 1, $1, $2, bar, note
    }'
say "" "Above and below the spheres the rows see no object: mean and spread stay near 0," \
  "as in the last $I0S rows, the reference rows. Where a row crosses a sphere, its" \
  "mean follows the sphere's thickness, and so does its spread, since the object" \
  "fills only part of the row."

step "projraster: projections as TIFF images"
LAST_VIEW=$((VIEWS - 1))
MIDDLE_VIEW=$((VIEWS / 2))
run projraster "$ABSORPTION" "0,$MIDDLE_VIEW,$LAST_VIEW" 8 "$VIEW_IMAGES" >view_ranges.txt
say "projraster wrote the views 0, $MIDDLE_VIEW and $LAST_VIEW of $ABSORPTION as 8-bit LZW TIFF images," \
  "each stretched from its own minimum (sample 0) to its maximum (sample 255). On" \
  "standard output it gave each view's range (view, minimum, maximum):"
sed 's/^/     /' view_ranges.txt
for p in 0 "$MIDDLE_VIEW" "$LAST_VIEW"; do
  # shellcheck disable=SC2059
  f=$(printf "$VIEW_IMAGES" "$p")
  say "  $f: $(bytes "$f") bytes for $COLUMNS_USED x $HEIGHT samples"
done
# The description is the text at offset 8 of the file, up to its NUL.
# shellcheck disable=SC2059
first=$(printf "$VIEW_IMAGES" 0)
description=$(tail -c +9 "$first" | head -c 256 | tr '\0' '\n' | head -n 1 | tr '\t' ' ')
say "" "No TIFF field holds the scale: each image's description does, as the value" \
  "of sample 0 and the value from which on the sample is 255, so that a reader can" \
  "turn samples back into absorption. $first says \"$description\"." ""
shift_files=()
for ((p = 0; p < VIEWS; p++)); do
  # shellcheck disable=SC2059
  shift_files+=("$(printf "$SHIFT_IMAGES" "$p")")
done
run projraster "$SHIFT" "0-$LAST_VIEW" "$SHIFT_BASE" "$SHIFT_STEP" 8 "$SHIFT_IMAGES" >shift_ranges.txt
say "With a fixed scale (sample 0 at $SHIFT_BASE pixel, $SHIFT_STEP pixel per sample unit) all" \
  "$VIEWS centroid-shift views share one scale and can be compared sample by sample:" \
  "${#shift_files[@]} images, $(cat "${shift_files[@]}" | wc -c) bytes in all. The smallest and largest shifts:" \
  "  $(sort -g -k2 shift_ranges.txt | head -n 1 | awk '{ printf "view %d: %s pixel", $1, $2 }')" \
  "  $(sort -g -k3 shift_ranges.txt | tail -n 1 | awk '{ printf "view %d: %s pixel", $1, $3 }')"

step "shiftmatch: how far apart two views are"
run projraster "$ABSORPTION" 0-1 "$TIFF_BASE" "$TIFF_STEP" 16 "$MATCH_IMAGES" >views.txt
say "projraster wrote the first two views of $ABSORPTION as $MATCH_0 and $MATCH_1, 16 bits" \
  "per sample, sample s standing for the absorption $TIFF_BASE + $TIFF_STEP x s. Its" \
  "statistics lines (view, smallest and largest absorption):"
sed 's/^/     /' views.txt
run shiftmatch "$MATCH_0" "$TIFF_BASE" "$TIFF_STEP" "$MATCH_1" "$TIFF_BASE" "$TIFF_STEP" \
  -3 -2 3 2 >"$MATCH_TABLE"
say "shiftmatch turns the samples back into absorption values and compares view 0," \
  "moved by dx columns and dy rows, with view 1, for every shift from (-3, -2) to" \
  "(3, 2): $(wc -l <"$MATCH_TABLE") lines of dx, dy and the RMSD over the samples the two share." \
  "RMSD x 1000, one row per dy:" ""
awk -F '\t' '
  { v[$2, $1] = $3; dx[$1]; dy[$2] }
  END {
    line = "      dy \\ dx"
    for (x = -3; x <= 3; x++) line = line sprintf("%7d", x)
    print line
    for (y = -2; y <= 2; y++) {
      line = sprintf("   %10d", y)
      for (x = -3; x <= 3; x++) line = line sprintf("%7.1f", v[y, x] * 1000)
      print line
    }
  }' "$MATCH_TABLE"
read -r best_dx best_dy best_rmsd < <(sort -t "$(printf '\t')" -k3,3g "$MATCH_TABLE" | head -n 1)
say "" "The smallest RMSD, $best_rmsd, is at dx = $best_dx, dy = $best_dy: between two" \
  "neighbouring views the object turns a little, and its picture moves along the" \
  "rows, not across them."

run projraster "$ABSORPTION" 0 16 "$STRETCHED_IMAGES" >stretched.txt
read -r _ low high <stretched.txt
stretched_step=$(awk -v a="$low" -v b="$high" 'BEGIN { printf "%.12g", (b - a) / 65535 }')
say "Without base and step projraster stretches each view from its smallest to its" \
  "largest value: in $STRETCHED_0 sample 0 is $low and one sample unit" \
  "($high - $low) / 65535 = $stretched_step."
run shiftmatch "$MATCH_0" "$TIFF_BASE" "$TIFF_STEP" "$STRETCHED_0" "$low" "$stretched_step" \
  0 0 0 0 >same.txt
say "Each image read with its own scale, the two versions of view 0 differ by" \
  "$(cut -f 3 same.txt) in RMSD at the shift (0, 0): no more than the rounding of" \
  "the two scales, half a sample unit of each."

step "framedump: row intensity and centroid as float TIFF images"
run framedump "$FRAMES" "$SCANS" "0,$VIEWS" "$DARKS" "$RI_IMAGES" "$RR_IMAGES" >framedump.txt
say "framedump reads the same measurement as fringefold but is not told how many views" \
  "it holds: it goes on until the frames end. It subtracts the mean of the $DARKS dark" \
  "frames, skips the first frame of every group and, for each other frame and detector" \
  "row, writes two values: RI, the mean intensity of the row (only pixels above the dark" \
  "level count), and RR, the row's intensity centroid in pixels along the row. The" \
  "range list 0,$VIEWS selects the first view and the view at 180 degrees; the" \
  "$((VIEWS - 1)) views between have their headers read and their pixels passed over." \
  "" \
  "One report line per selected view: the view, the smallest and largest RI, the" \
  "smallest and largest RR:"
sed 's/^/     /' framedump.txt
say "" "Each view gives two 32-bit float TIFF images, one column per frame of the group" \
  "and one row per detector row, with the value range in the file as well:"
for v in 0 "$VIEWS"; do
  for f in "$(printf "$RI_IMAGES" "$v")" "$(printf "$RR_IMAGES" "$v")"; do
    say "$(printf '  %-10s %d x %d samples, %5d bytes' "$f" "$COLUMNS_USED" "$HEIGHT" \
      "$(bytes "$f")")"
  done
done
say "" "The row intensity of the two views ('.' the smallest of an image, '@' the largest):" \
  "the spheres dim the rows they cross, mirrored about the axis at 180 degrees;" \
  "elsewhere only the source's wander from frame to frame shows, as faint stripes." ""
float_pair "$(printf "$RI_IMAGES" 0)" "$(printf "$RI_IMAGES" "$VIEWS")" \
  "RI, 0 degrees" "RI, 180 degrees"
say "" "The row centroid of the same views: the fringe moves along the row where the" \
  "beam is bent by the object, and wanders a little from frame to frame everywhere." ""
float_pair "$(printf "$RR_IMAGES" 0)" "$(printf "$RR_IMAGES" "$VIEWS")" \
  "RR, 0 degrees" "RR, 180 degrees"

# Later steps of the road (slopeint, axisfind, sinoslice, projraster, ...)
# go here, one `step` each.

step "Done"
if [ "${KEEP:-0}" = 1 ]; then
  say "Every step ran; the measurement and its projections stay in $WORK."
else
  say "Every step ran; $WORK is removed now (KEEP=1 keeps it)."
fi
