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
RUNS=${RUNS:-7}
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# The input: 8 projections of 1024 rows of 1024 values, 67,108,888 bytes.
WIDTH=1024
HEIGHT=1024
PROJECTIONS=8
TOP=0.5

prepare slopeint slopeint_products

INPUT=$WORK/dp.bin
OUTPUT=$WORK/xp.bin
remove_at_exit_unless_kept "$INPUT" "$OUTPUT"

echo "making $INPUT"
"$BUILD/tests/slopeint_products" make "$WIDTH" "$HEIGHT" "$PROJECTIONS" "$INPUT"
SIZE=$(stat -c %s "$INPUT")

integrate() {
  "$BUILD/bin/slopeint" "$INPUT" "$TOP" "$OUTPUT"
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

# A as a whole percentage of B.
percent() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", 100 * a / b }'
}
share=$(percent "$gemm_median" "$int_median")
share_best=$(percent "$gemm_best" "$int_best")
blas=$(cache_value BLAS_openblas_LIBRARY)
blas_version=$(dpkg-query -W -f='${Version}' libopenblas0-pthread 2>/dev/null || echo unknown)

write_section slopeint <<EOF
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

$(machine_and_date ";
OpenBLAS $blas_version ($blas)")

| command | best (s) | median (s) | MiB/s (median) |
|---|---:|---:|---:|
| \`slopeint dp.bin $TOP xp.bin\` | $int_best | $int_median | $(mib_per_s "$SIZE" "$int_median") |
| the four products per projection alone | $gemm_best | $gemm_median | |

The products take $share % of slopeint's time (medians; $share_best % by the best runs).
EOF
