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

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
README=${README:-$ROOT/bench/README.md}
WORK=${1:-$ROOT/bench/work}
RUNS=${RUNS:-5}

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

BEGIN_MARK='<!-- axisfind: begin -->'
END_MARK='<!-- axisfind: end -->'

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j8 --target axisfind fringefold makemeasurement

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
FILE=$WORK/axis-measurement.his
OUTPUTS=("$WORK/axis-aXP.bin" "$WORK/axis-rXP.bin" "$WORK/axis-aXP_180.bin" "$WORK/axis-rXP_180.bin")
RESULT=$WORK/axis-result.txt
SECTION=$(mktemp)
TIMES=$(mktemp)
RUNS_FILE=$(mktemp)
finish() {
  rm -f "$SECTION" "$TIMES" "$RUNS_FILE"
  [ "${KEEP:-0}" = 1 ] || rm -f "$FILE" "${OUTPUTS[@]}" "$RESULT"
}
trap finish EXIT

echo "making the projections in $WORK"
"$BUILD/tests/makemeasurement" -x "$PIXELS" -y "$ROWS" -d "$DARKS" -s "$SCANS" -v 1 -b "$I0S" \
  "$FILE" 2>"$TIMES"
known=$(sed -n 's/^axis //p' "$TIMES")
"$BUILD/bin/fringefold" "$FILE" "$DARKS" "$I0S" "$SCANS" 2 "${OUTPUTS[@]}"
read -r width height _ < <(head -n 1 "${OUTPUTS[0]}")

AXISFIND=("$BUILD/bin/axisfind" "${OUTPUTS[0]}" "${OUTPUTS[2]}" "$RX" "$RY")

# One run under GNU time, printed as "seconds peak-KiB".
measure() {
  /usr/bin/time -f '%e %M' -o "$TIMES" "${AXISFIND[@]}" >"$RESULT"
  cat "$TIMES"
}

# The first run only brings the inputs into the page cache.
measure >/dev/null
for ((i = 0; i < RUNS; i++)); do measure; done | sort -n >"$RUNS_FILE"
best=$(awk 'NR == 1 { printf "%.2f", $1 }' "$RUNS_FILE")
median=$(awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
               printf "%.2f", m }' "$RUNS_FILE")
peak=$(awk '$2 > m { m = $2 } END { printf "%.0f", m / 1024 }' "$RUNS_FILE")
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
mib() {
  awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'
}
images=$(mib $((2 * width * height * 8)))
grid=$(mib $((16 * nx * ny)))
touched=$(mib $((16 * nx * (height + 2 * d + 1))))

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)

cat >"$SECTION" <<EOF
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

Machine: $(nproc) CPUs ($cpu), $memory of memory, Linux $(uname -r);
$("$compiler" --version | head -n 1), build type $build_type.
Date: $(date -u '+%Y-%m-%d %H:%M UTC').

| command | best (s) | median (s) | peak memory (MiB) |
|---|---:|---:|---:|
| \`axisfind aXP.bin aXP_180.bin $RX $RY\` | $best | $median | $peak |

The axis column found is $found; makemeasurement put the axis at $known.
EOF

# Only the axisfind section is replaced, so that other benchmarks keep theirs.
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
