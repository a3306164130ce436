#!/usr/bin/env bash
# Times axisfind on two 2048 x 2048 projections with Rx 0.2 and Ry 0.05 next
# to the same RMSD table computed with numpy.fft (bench/axisfind_numpy.py),
# measures the peak memory of both, prints both medians and their ratio, and
# writes the figures into bench/README.md (its axisfind section only).
#
#   bench/axisfind.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives a synthetic measurement
# and fringefold's outputs, whose absorption pair is the input of both; they
# are removed at the end unless KEEP=1. RUNS (default 5) sets how many timed
# runs each gets; BUILD (default build/) the build tree, README the file
# whose section is rewritten. numpy (Debian's python3-numpy) is installed
# first if it is missing, as scripts/setup.sh installs the suite's packages.
# Both commands run pinned to the same processor (the last one this shell
# may use, or CPU if set), one after the other in every round.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
# shellcheck source=../scripts/setup.sh
. "$ROOT/scripts/setup.sh"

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
GOAL=0.5  # axisfind should take at most this share of numpy's time

suite_install_bench
# numpy belongs to Debian's interpreter, whatever python3 comes first on PATH.
PYTHON=/usr/bin/python3
NUMPY_VERSION=$("$PYTHON" -c 'import numpy; print(numpy.__version__)')

prepare axisfind fringefold makemeasurement

FILE=$WORK/axis-measurement.his
OUTPUTS=("$WORK/axis-aXP.bin" "$WORK/axis-rXP.bin" "$WORK/axis-aXP_180.bin" "$WORK/axis-rXP_180.bin")
RESULT=$WORK/axis-result.txt
NUMPY_RESULT=$WORK/axis-numpy-result.txt
NUMPY_REPORT=$WORK/axis-numpy-report.txt
remove_at_exit_unless_kept "$FILE" "${OUTPUTS[@]}" "$RESULT" "$NUMPY_RESULT" "$NUMPY_REPORT"

echo "making the projections in $WORK"
# makemeasurement reports where it put the axis on standard error.
known=$("$BUILD/tests/makemeasurement" -x "$PIXELS" -y "$ROWS" -d "$DARKS" -s "$SCANS" -v 1 \
  -b "$I0S" "$FILE" 2>&1 >/dev/null | sed -n 's/^axis //p')
"$BUILD/bin/fringefold" "$FILE" "$DARKS" "$I0S" "$SCANS" 2 "${OUTPUTS[@]}"
read -r width height _ < <(head -n 1 "${OUTPUTS[0]}")

CPU=${CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
AXISFIND=(taskset -c "$CPU" "$BUILD/bin/axisfind" "${OUTPUTS[0]}" "${OUTPUTS[2]}" "$RX" "$RY")
NUMPY=(taskset -c "$CPU" "$PYTHON" "$ROOT/bench/axisfind_numpy.py" "${OUTPUTS[0]}" "${OUTPUTS[2]}"
  "$RX" "$RY")

# The first run of each only brings the inputs into the page cache. GNU time
# gives the seconds with two decimals, and so does the table. The script
# reports on standard error the seconds it spends after reading the files.
time_and_peak "$RESULT" "${AXISFIND[@]}" >/dev/null
time_and_peak "$NUMPY_RESULT" "${NUMPY[@]}" >/dev/null 2>&1
: >"$NUMPY_REPORT"
ours=""
theirs=""
for ((i = 0; i < RUNS; i++)); do
  ours+="$(time_and_peak "$RESULT" "${AXISFIND[@]}")"$'\n'
  theirs+="$(time_and_peak "$NUMPY_RESULT" "${NUMPY[@]}" 2>>"$NUMPY_REPORT")"$'\n'
done
# "best median peak-MiB" of the "seconds peak-KiB" lines on standard input.
summary() {
  local lines times
  lines=$(sed '/^$/d')
  times=$(cut -d ' ' -f 1 <<<"$lines" | best_median 2)
  echo "$times $(awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }' <<<"$lines")"
}
read -r best median peak < <(summary <<<"$ours")
read -r numpy_best numpy_median numpy_peak < <(summary <<<"$theirs")
read -r inner_best inner_median < <(sed -n 's/^numpy seconds: //p' "$NUMPY_REPORT" | best_median 2)
share=$(ratio "$median" "$numpy_median" 2)
echo "axisfind: best $best s, median $median s, peak $peak MiB"
echo "numpy.fft: best $numpy_best s, median $numpy_median s, peak $numpy_peak MiB" \
  "(after reading the files: median $inner_median s)"
echo "axisfind / numpy.fft (medians): $share (goal: at most $GOAL)"
found=$(head -n 1 "$RESULT" | cut -f 3)
if cmp -s "$RESULT" "$NUMPY_RESULT"; then
  same="The numpy script prints the same two result lines."
else
  same="The numpy script's result lines differ: $(tr '\t\n' '  ' <"$NUMPY_RESULT")."
fi
echo "$same"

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
    python3 bench/axisfind_numpy.py aXP.bin aXP_180.bin $RX $RY

on fringefold's absorption outputs of a synthetic measurement
(\`makemeasurement -x $PIXELS -y $ROWS -s $SCANS -v 1 -b $I0S\`): two projections of $width
columns by $height rows, read as named files from the page cache (a first run
of each fills it), then run $RUNS times each, taking turns, both pinned to the
same processor; the table gives the best and the median time and the largest
peak. The search covers $((2 * r + 1)) x $((2 * d + 1)) shifts (R = $r, D = $d),
so the RMSD works on a grid of Nx x Ny = $nx x $ny complex values, $grid MiB,
of which only the rows that hold image values and those of the requested
vertical shifts, $touched MiB, are ever written; the two images take $images MiB.

The second command computes the same RMSD table with numpy.fft (numpy
$NUMPY_VERSION, whose FFT runs in one thread): four \`rfft2\` (both images and their
squares, zero-padded to the same Nx x Ny) and two \`irfft2\`, with the
spectra of the two supports from \`rfft\` and \`fft\` of ones, then the same
overlap division and square root. Its time includes starting Python and
reading the files, as axisfind's does; the numpy part alone (after reading)
is given below the table.

How to run it: \`bench/axisfind.sh [FOLDER]\` installs numpy if it is missing
(\`suite_install_bench\` of scripts/setup.sh), builds what it needs in build/
(BUILD=... for another tree), makes the measurement and its projections in
FOLDER (default bench/work/), measures, prints both medians and their ratio,
rewrites this section and removes its files again (KEEP=1 keeps them).

$(machine_and_date "; numpy $NUMPY_VERSION")

| command | best (s) | median (s) | peak memory (MiB) |
|---|---:|---:|---:|
| \`axisfind aXP.bin aXP_180.bin $RX $RY\` | $best | $median | $peak |
| \`python3 bench/axisfind_numpy.py ...\` | $numpy_best | $numpy_median | $numpy_peak |

axisfind takes $share of the time of the numpy script (medians); the goal is
at most $GOAL. The numpy part of the script alone, after reading the files,
took $inner_median s (median; best $inner_best s).

The axis column found is $found; makemeasurement put the axis at $known.
$same
EOF
