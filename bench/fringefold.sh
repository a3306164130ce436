#!/usr/bin/env bash
# Times fringefold on a frame file of about 1 GiB next to cat reading the
# same file, and writes both figures and their ratio into bench/README.md
# (its fringefold section only).
#
#   bench/fringefold.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the frame file and
# fringefold's four outputs; they are removed at the end unless KEEP=1.
# RUNS (default 5) sets how many timed runs each command gets.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
README=$ROOT/bench/README.md
WORK=${1:-$ROOT/bench/work}
RUNS=${RUNS:-5}

# The measurement: 1028 frames of 1024 x 512 pixels, 2 darks and 114 groups
# of 9 frames (113 views and the 180-degree view), 1,078,034,816 bytes.
WIDTH=1024
HEIGHT=512
DARKS=2
SCANS=9
VIEWS=113
I0S=8
GROUPS_IN_FILE=$((VIEWS + 1))

BEGIN_MARK='<!-- fringefold: begin -->'
END_MARK='<!-- fringefold: end -->'

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j8

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
FILE=$WORK/measurement.his
OUTPUTS=("$WORK/aXP.bin" "$WORK/rXP.bin" "$WORK/aXP_180.bin" "$WORK/rXP_180.bin")
SECTION=$(mktemp)
finish() {
  rm -f "$SECTION"
  [ "${KEEP:-0}" = 1 ] || rm -f "$FILE" "${OUTPUTS[@]}"
}
trap finish EXIT

echo "making $FILE"
"$BUILD/tests/makemeasurement" -x "$WIDTH" -y "$HEIGHT" -d "$DARKS" -s "$SCANS" -v "$VIEWS" \
  -b "$I0S" "$FILE"
SIZE=$(stat -c %s "$FILE")

read_file() {
  cat "$FILE" >/dev/null
}
fold_file() {
  "$BUILD/bin/fringefold" "$FILE" "$DARKS" "$I0S" "$SCANS" "$GROUPS_IN_FILE" "${OUTPUTS[@]}"
}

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

# The first run only fills the page cache, so that both commands read from memory.
read_file
read -r cat_best cat_median < <(timings read_file)
echo "cat: best $cat_best s, median $cat_median s"
read -r fold_best fold_median < <(timings fold_file)
echo "fringefold: best $fold_best s, median $fold_median s"

mib_per_s() {
  awk -v b="$SIZE" -v t="$1" 'BEGIN { printf "%.0f", b / 1048576 / t }'
}
ratio=$(awk -v a="$fold_median" -v b="$cat_median" 'BEGIN { printf "%.1f", a / b }')
output_bytes=$(stat -c %s "${OUTPUTS[0]}")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)

cat >"$SECTION" <<EOF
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

How to run it: \`bench/fringefold.sh [FOLDER]\` builds build/, makes the frame file
in FOLDER (default bench/work/), times both commands, rewrites this section and
removes the frame file and the outputs again (KEEP=1 keeps them).

Machine: $(nproc) CPUs ($cpu), $memory of memory, Linux $(uname -r);
$("$compiler" --version | head -n 1), build type $build_type.
Date: $(date -u '+%Y-%m-%d %H:%M UTC').

| command | best (s) | median (s) | MiB/s (median) |
|---|---:|---:|---:|
| \`cat measurement.his > /dev/null\` | $cat_best | $cat_median | $(mib_per_s "$cat_median") |
| \`fringefold measurement.his ...\` | $fold_best | $fold_median | $(mib_per_s "$fold_median") |

fringefold takes $ratio times as long as cat (medians).
EOF

# Only the fringefold section is replaced, so that other benchmarks keep theirs.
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
