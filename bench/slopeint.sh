#!/usr/bin/env bash
# Times slopeint on a stack of 8 projections of 1024 x 1024 values next to
# the same 8 groups of four matrix products alone (the test tool
# slopeint_products), and writes both figures and the share of slopeint's
# time spent in the products into bench/README.md (its slopeint section only).
#
#   bench/slopeint.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the input and the
# output; they are removed at the end unless KEEP=1. RUNS (default 7) sets
# how many timed runs each command gets; BUILD (default build/) the build
# tree, README the file whose section is rewritten. OpenBLAS chooses its
# threads and kernels itself: the script leaves its environment alone.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
README=${README:-$ROOT/bench/README.md}
WORK=${1:-$ROOT/bench/work}
RUNS=${RUNS:-7}

# The input: 8 projections of 1024 rows of 1024 values, 67,108,888 bytes.
WIDTH=1024
HEIGHT=1024
PROJECTIONS=8
TOP=0.5

BEGIN_MARK='<!-- slopeint: begin -->'
END_MARK='<!-- slopeint: end -->'

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j8 --target slopeint slopeint_products

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
INPUT=$WORK/dp.bin
OUTPUT=$WORK/xp.bin
SECTION=$(mktemp)
finish() {
  rm -f "$SECTION"
  [ "${KEEP:-0}" = 1 ] || rm -f "$INPUT" "$OUTPUT"
}
trap finish EXIT

echo "making $INPUT"
"$BUILD/tests/slopeint_products" make "$WIDTH" "$HEIGHT" "$PROJECTIONS" "$INPUT"
SIZE=$(stat -c %s "$INPUT")

integrate() {
  "$BUILD/bin/slopeint" "$INPUT" "$TOP" "$OUTPUT"
}

# Wall-clock seconds of one run of a command.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# "best median" of a list of seconds, one a line.
best_median() {
  sort -n | awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
                   printf "%.3f %.3f\n", t[1], m }'
}

# The runs of the two commands alternate, so that both see the same machine.
cat "$INPUT" >/dev/null
integrate
slopeint_times=()
product_times=()
for ((i = 0; i < RUNS; i++)); do
  # Truncating the last run's output would be timed with the run: remove it.
  rm -f "$OUTPUT"
  slopeint_times+=("$(seconds integrate)")
  product_times+=("$("$BUILD/tests/slopeint_products" time "$WIDTH" "$HEIGHT" "$PROJECTIONS")")
done
read -r int_best int_median < <(printf '%s\n' "${slopeint_times[@]}" | best_median)
read -r gemm_best gemm_median < <(printf '%s\n' "${product_times[@]}" | best_median)
echo "slopeint: best $int_best s, median $int_median s"
echo "products: best $gemm_best s, median $gemm_median s"

share=$(awk -v a="$gemm_median" -v b="$int_median" 'BEGIN { printf "%.0f", 100 * a / b }')
share_best=$(awk -v a="$gemm_best" -v b="$int_best" 'BEGIN { printf "%.0f", 100 * a / b }')
mib_per_s() {
  awk -v b="$SIZE" -v t="$1" 'BEGIN { printf "%.0f", b / 1048576 / t }'
}
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
blas=$(sed -n 's/^BLAS_openblas_LIBRARY:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
blas_version=$(dpkg-query -W -f='${Version}' libopenblas0-pthread 2>/dev/null || echo unknown)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)

cat >"$SECTION" <<EOF
## slopeint

What is measured: the wall-clock time of

    slopeint dp.bin $TOP xp.bin

on a projection file of $SIZE bytes ($PROJECTIONS projections of $HEIGHT rows of $WIDTH
values), read as a named file and written to a new file in the same folder, next to
\`slopeint_products time $WIDTH $HEIGHT $PROJECTIONS\` (built into build/tests/), which makes
the same $PROJECTIONS groups of four \`dgemm_\` calls on buffers of the same shapes and
reports the time of those calls alone. The input is read once beforehand, so it
comes from the page cache; the two commands then take turns, $RUNS runs each,
and the table gives the best and the median run. What slopeint spends beyond the
products goes to building the tables and the filter once, the element-wise
filter product, reading and writing the files and starting OpenBLAS.

How to run it: \`bench/slopeint.sh [FOLDER]\` builds slopeint and slopeint_products
in build/, makes the input in FOLDER (default bench/work/), times both, rewrites
this section and removes the input and the output again (KEEP=1 keeps them).
OpenBLAS chooses its thread count and kernel itself.

Machine: $(nproc) CPUs ($cpu), $memory of memory, Linux $(uname -r);
$("$compiler" --version | head -n 1), build type $build_type;
OpenBLAS $blas_version ($blas).
Date: $(date -u '+%Y-%m-%d %H:%M UTC').

| command | best (s) | median (s) | MiB/s (median) |
|---|---:|---:|---:|
| \`slopeint dp.bin $TOP xp.bin\` | $int_best | $int_median | $(mib_per_s "$int_median") |
| the four products per projection alone | $gemm_best | $gemm_median | |

The products take $share % of slopeint's time (medians; $share_best % by the best runs).
EOF

# Only the slopeint section is replaced, so that other benchmarks keep theirs.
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
