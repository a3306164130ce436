#!/usr/bin/env bash
# Times axisfind on two 2048 x 2048 projections with Rx 0.2 and Ry 0.05,
# measures its peak memory, and writes the figures into bench/README.md (its
# axisfind section only).
#
#   bench/axisfind.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives a synthetic measurement
# and fringefold's outputs, whose absorption pair is axisfind's input; they
# are removed at the end unless KEEP=1. RUNS (default 5) sets how many timed
# runs axisfind gets; BUILD (default build/) the build tree, README the file
# whose section is rewritten.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# The measurement: frames of 32 x 2048 pixels, 2 darks, then one view and
# the 180-degree view, each a group of 2049 frames, so that fringefold's
# projections are 2048 columns (the used frames) by 2048 rows.
PIXELS=32
ROWS=2048
DARKS=2
SCANS=2049
I0S=8
RX=0.2
RY=0.05

prepare axisfind fringefold makemeasurement

FILE=$WORK/axis-measurement.his
OUTPUTS=("$WORK/axis-aXP.bin" "$WORK/axis-rXP.bin" "$WORK/axis-aXP_180.bin" "$WORK/axis-rXP_180.bin")
RESULT=$WORK/axis-result.txt
remove_at_exit_unless_kept "$FILE" "${OUTPUTS[@]}" "$RESULT"

echo "making the projections in $WORK"
# makemeasurement reports where it put the axis on standard error.
known=$("$BUILD/tests/makemeasurement" -x "$PIXELS" -y "$ROWS" -d "$DARKS" -s "$SCANS" -v 1 \
  -b "$I0S" "$FILE" 2>&1 >/dev/null | sed -n 's/^axis //p')
"$BUILD/bin/fringefold" "$FILE" "$DARKS" "$I0S" "$SCANS" 2 "${OUTPUTS[@]}"
read -r width height _ < <(head -n 1 "${OUTPUTS[0]}")

AXISFIND=("$BUILD/bin/axisfind" "${OUTPUTS[0]}" "${OUTPUTS[2]}" "$RX" "$RY")

# The first run only brings the inputs into the page cache. GNU time gives
# the seconds with two decimals, and so does the table.
time_and_peak "$RESULT" "${AXISFIND[@]}" >/dev/null
measured=$(for ((i = 0; i < RUNS; i++)); do time_and_peak "$RESULT" "${AXISFIND[@]}"; done)
read -r best median < <(cut -d ' ' -f 1 <<<"$measured" | best_median 2)
peak=$(awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }' <<<"$measured")
echo "axisfind: best $best s, median $median s, peak $peak MiB"
found=$(head -n 1 "$RESULT" | cut -f 3)

# What the program holds by its own account: both images, and the work grid
# of the RMSD at the transform lengths the search range gives.
r=$(awk -v x="$RX" -v w="$width" 'BEGIN { printf "%d", x * w }')
d=$(awk -v y="$RY" -v h="$height" 'BEGIN { printf "%d", y * h }')
power_of_two() {
  local n=1
  while [ "$n" -lt "$1" ]; do n=$((n * 2)); done
  echo "$n"
}
nx=$(power_of_two $((r + 1 + width)))
ny=$(power_of_two $((d + 1 + height)))
images=$(mib $((2 * width * height * 8)))
grid=$(mib $((16 * nx * ny)))
touched=$(mib $((16 * nx * (height + 2 * d + 1))))

write_section axisfind <<EOF
## axisfind

What is measured: the wall-clock time and the peak resident memory (GNU
\`/usr/bin/time\`, \`%e\` and \`%M\`) of

    axisfind aXP.bin aXP_180.bin $RX $RY

on fringefold's absorption outputs of a synthetic measurement
(\`makemeasurement -x $PIXELS -y $ROWS -s $SCANS -v 1 -b $I0S\`): two projections of $width
columns by $height rows, read as named files from the page cache (a first run
fills it), then run $RUNS times; the table gives the best and the median time
and the largest peak. The search covers $((2 * r + 1)) x $((2 * d + 1)) shifts (R = $r, D = $d),
so the RMSD works on a grid of Nx x Ny = $nx x $ny complex values, $grid MiB,
of which only the rows that hold image values and those of the requested
vertical shifts, $touched MiB, are ever written; the two images take $images MiB.

How to run it: \`bench/axisfind.sh [FOLDER]\` builds build/, makes the
measurement and its projections in FOLDER (default bench/work/), measures,
rewrites this section and removes its files again (KEEP=1 keeps them).

$(machine_and_date)

| command | best (s) | median (s) | peak memory (MiB) |
|---|---:|---:|---:|
| \`axisfind aXP.bin aXP_180.bin $RX $RY\` | $best | $median | $peak |

The axis column found is $found; makemeasurement put the axis at $known.
EOF
