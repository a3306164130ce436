#!/usr/bin/env bash
# Times shiftmatch twice and writes the figures into bench/README.md (its
# shiftmatch section only):
#   - loading: a 4096 x 4096 16-bit LZW image A.tif, written by
#     `tiffcp -c lzw -r 1`, read twice by `shiftmatch A.tif 0 1 A.tif 0 1
#     0 0 0 0` (a single shift), next to `tiffcp -c none A.tif A.tif out.tif`
#     decoding it twice with libtiff; once LZW alone and once LZW with the
#     horizontal predictor;
#   - summation: two 256 x 256 images over the default rectangle, in sample
#     pairs per second.
#
#   bench/shiftmatch.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the images; they are
# removed at the end unless KEEP=1. RUNS (default 5) sets how many timed runs
# each command gets. BUILD (default build/) is the tree whose shiftmatch is
# timed; README (default bench/README.md) the file the section goes to.
# Needs tiffcp (Debian package libtiff-tools) and a C++ compiler, which makes
# the images.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

BIG=4096
SMALL=256

command -v tiffcp >/dev/null || {
  echo "tiffcp is missing: apt-get install libtiff-tools" >&2
  exit 1
}
prepare shiftmatch

IMAGES=(plain.tif lzw.tif lzw-predictor.tif a.tif b.tif copy.tif)
remove_at_exit_unless_kept "${IMAGES[@]/#/$WORK/}"
GENERATOR=$(mktemp -d)
remove_at_exit "$GENERATOR"

# The images: uncompressed little-endian 16-bit TIFF files, one strip, of a
# smooth landscape with a little noise, as a projection would look.
cat >"$GENERATOR/makeimage.cpp" <<'EOF'
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
static void Put(FILE* f, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) std::fputc(v >> (8 * i) & 255, f);
}
int main(int argc, char** argv) {  // makeimage WIDTH HEIGHT SHIFT OUTPUT
  uint32_t w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  double shift = std::atof(argv[3]);
  FILE* f = std::fopen(argv[4], "wb");
  uint32_t bytes = w * h * 2, noise = 12345;
  std::fwrite("II", 1, 2, f);
  Put(f, 42, 2);
  Put(f, 8 + bytes, 4);
  std::vector<uint16_t> row(w);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      double u = (x + shift) / w, v = double(y) / h;
      double s = 20000 + 15000 * std::sin(6.3 * u) * std::cos(4.1 * v) +
                 8000 * std::exp(-((u - .4) * (u - .4) + (v - .6) * (v - .6)) * 30);
      row[x] = uint16_t(s + (noise >> 28));
    }
    std::fwrite(row.data(), 2, w, f);
  }
  const uint32_t e[][4] = {{256, 4, 1, w}, {257, 4, 1, h},     {258, 3, 1, 16},    {259, 3, 1, 1},
                           {262, 3, 1, 1}, {273, 4, 1, 8},     {277, 3, 1, 1},     {278, 4, 1, h},
                           {279, 4, 1, bytes}, {284, 3, 1, 1}};
  Put(f, 10, 2);
  for (auto& x : e) {
    Put(f, x[0], 2);
    Put(f, x[1], 2);
    Put(f, x[2], 4);
    Put(f, x[3], 4);
  }
  Put(f, 0, 4);
  return std::fclose(f) != 0;
}
EOF
c++ -O2 -o "$GENERATOR/makeimage" "$GENERATOR/makeimage.cpp"

cd "$WORK"
echo "making the images in $WORK"
"$GENERATOR/makeimage" "$BIG" "$BIG" 0 plain.tif
tiffcp -c lzw -r 1 plain.tif lzw.tif
tiffcp -c lzw:2 -r 1 plain.tif lzw-predictor.tif
"$GENERATOR/makeimage" "$SMALL" "$SMALL" 0 a.tif
"$GENERATOR/makeimage" "$SMALL" "$SMALL" 3.5 b.tif
SHIFTMATCH=$BUILD/bin/shiftmatch

load() {
  "$SHIFTMATCH" "$1" 0 1 "$1" 0 1 0 0 0 0 >/dev/null
}
decode() {
  tiffcp -c none "$1" "$1" copy.tif
}
sum() {
  "$SHIFTMATCH" a.tif 0 1 b.tif 0 1 >/dev/null
}

# The first runs only fill the page cache.
cat plain.tif lzw.tif lzw-predictor.tif >/dev/null
rows=""
for image in lzw.tif lzw-predictor.tif; do
  read -r load_best load_median < <(timings load "$image")
  read -r cp_best cp_median < <(timings decode "$image")
  medians=$(ratio "$load_median" "$cp_median" 2)
  echo "$image twice: shiftmatch best $load_best s, median $load_median s;" \
    "tiffcp best $cp_best s, median $cp_median s; ratio of the medians $medians"
  rows+="| $image ($(stat -c %s "$image") bytes) | $load_best | $load_median | $cp_best | $cp_median | $medians |"$'\n'
done
read -r sum_best sum_median < <(timings sum)
pairs=$((SMALL * SMALL * SMALL * SMALL))
lines=$(((2 * SMALL - 1) * (2 * SMALL - 1)))
rate=$(awk -v p="$pairs" -v t="$sum_median" 'BEGIN { printf "%.2f", p / t / 1e9 }')
echo "summation: best $sum_best s, median $sum_median s, $rate x 10^9 pairs/s"

write_section shiftmatch <<EOF
## shiftmatch

What is measured, in wall-clock time:

- Loading: \`shiftmatch IMAGE 0 1 IMAGE 0 1 0 0 0 0\`, which reads a $BIG x $BIG
  16-bit LZW image twice (strips of one row, as \`tiffcp -c lzw -r 1\` writes them)
  and sums the single shift (0, 0), next to \`tiffcp -c none IMAGE IMAGE copy.tif\`,
  libtiff decoding the same file twice and writing both images uncompressed into
  one file. The image is a smooth landscape with 4 bits of noise, on which LZW
  hardly gains: a code for almost every byte, the decoder's hard case. Once
  without and once with the horizontal predictor (\`tiffcp -c lzw:2 -r 1\`).
- Summation: \`shiftmatch a.tif 0 1 b.tif 0 1\` on two $SMALL x $SMALL 16-bit images
  over the default rectangle: $lines shifts and $pairs sample pairs in all, each
  pair one difference, one square and one addition in double precision. The
  time includes reading the two images and printing the lines.

The files are read once beforehand, so every run reads them from the page
cache; each command is timed $RUNS times, and the tables give the best and the
median run.

How to run it: \`bench/shiftmatch.sh [FOLDER]\` builds shiftmatch in build/, makes
the images in FOLDER (default bench/work/), times the commands, rewrites this
section and removes the images again (KEEP=1 keeps them). It needs tiffcp
(libtiff-tools).

$(machine_and_date "; $(tiffcp 2>&1 | head -n 1)")

| image, read twice | shiftmatch best (s) | shiftmatch median (s) | tiffcp best (s) | tiffcp median (s) | ratio (medians) |
|---|---:|---:|---:|---:|---:|
${rows%$'\n'}

| command | best (s) | median (s) | sample pairs per second (median) |
|---|---:|---:|---:|
| \`shiftmatch a.tif 0 1 b.tif 0 1\` | $sum_best | $sum_median | $rate x 10^9 |
EOF
