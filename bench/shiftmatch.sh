#!/usr/bin/env bash
# Times shiftmatch twice and writes the figures into bench/README.md (its
# shiftmatch section only):
#   - loading: a 4096 x 4096 16-bit LZW image, read through shiftmatch's
#     ten-argument form with a single shift against a 1 x 1 image, next to
#     `tiffcp -c none` decoding the same file, once LZW alone and once LZW
#     with the horizontal predictor;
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

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
README=${README:-$ROOT/bench/README.md}
WORK=${1:-$ROOT/bench/work}
RUNS=${RUNS:-5}

BIG=4096
SMALL=256

BEGIN_MARK='<!-- shiftmatch: begin -->'
END_MARK='<!-- shiftmatch: end -->'

command -v tiffcp >/dev/null || {
  echo "tiffcp is missing: apt-get install libtiff-tools" >&2
  exit 1
}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j8 --target shiftmatch

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
IMAGES=(plain.tif lzw.tif lzw-predictor.tif tiny.tif a.tif b.tif copy.tif)
SECTION=$(mktemp)
GENERATOR=$(mktemp -d)
finish() {
  rm -rf "$SECTION" "$GENERATOR"
  [ "${KEEP:-0}" = 1 ] || (cd "$WORK" && rm -f "${IMAGES[@]}")
}
trap finish EXIT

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
tiffcp -c lzw plain.tif lzw.tif
tiffcp -c lzw:2 plain.tif lzw-predictor.tif
"$GENERATOR/makeimage" 1 1 0 tiny.tif
"$GENERATOR/makeimage" "$SMALL" "$SMALL" 0 a.tif
"$GENERATOR/makeimage" "$SMALL" "$SMALL" 3.5 b.tif
SHIFTMATCH=$BUILD/bin/shiftmatch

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

# Standard error is dropped: libtiff's LZW writer ends some strips with a
# Clear code before End, which the reader reports as a warning.
load() {
  "$SHIFTMATCH" "$1" 0 1 tiny.tif 0 1 0 0 0 0 >/dev/null 2>&1
}
decode() {
  tiffcp -c none "$1" copy.tif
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
  ratio=$(awk -v a="$load_median" -v b="$cp_median" 'BEGIN { printf "%.2f", a / b }')
  echo "$image: shiftmatch best $load_best s, median $load_median s; tiffcp best $cp_best s, median $cp_median s"
  rows+="| $image ($(stat -c %s "$image") bytes) | $load_best | $load_median | $cp_best | $cp_median | $ratio |"$'\n'
done
warnings=$("$SHIFTMATCH" lzw.tif 0 1 tiny.tif 0 1 0 0 0 0 2>&1 >/dev/null | wc -l)
read -r sum_best sum_median < <(timings sum)
pairs=$((SMALL * SMALL * SMALL * SMALL))
lines=$(((2 * SMALL - 1) * (2 * SMALL - 1)))
rate=$(awk -v p="$pairs" -v t="$sum_median" 'BEGIN { printf "%.2f", p / t / 1e9 }')
echo "summation: best $sum_best s, median $sum_median s, $rate x 10^9 pairs/s"

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)

cat >"$SECTION" <<EOF
## shiftmatch

What is measured, in wall-clock time:

- Loading: \`shiftmatch IMAGE 0 1 tiny.tif 0 1 0 0 0 0\`, which reads a $BIG x $BIG
  16-bit LZW image (strips of one row, as \`tiffcp -c lzw\` writes them) and a 1 x 1
  image and sums the single shift (0, 0), next to \`tiffcp -c none IMAGE copy.tif\`,
  libtiff decoding the same file and writing it uncompressed. The image is a
  smooth landscape with 4 bits of noise; once without and once with the
  horizontal predictor (\`tiffcp -c lzw:2\`). Of the $BIG strips of the file without
  predictor, $warnings end with a Clear code before End, which libtiff writes when
  its table fills up there and the reader reports as "LZW too many code
  (warning)."; standard error is dropped while timing.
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

Machine: $(nproc) CPUs ($cpu), $memory of memory, Linux $(uname -r);
$("$compiler" --version | head -n 1), build type $build_type.
Date: $(date -u '+%Y-%m-%d %H:%M UTC').

| image | shiftmatch best (s) | shiftmatch median (s) | tiffcp best (s) | tiffcp median (s) | ratio (medians) |
|---|---:|---:|---:|---:|---:|
${rows%$'\n'}

| command | best (s) | median (s) | sample pairs per second (median) |
|---|---:|---:|---:|
| \`shiftmatch a.tif 0 1 b.tif 0 1\` | $sum_best | $sum_median | $rate x 10^9 |
EOF

# Only the shiftmatch section is replaced, so that other benchmarks keep theirs.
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
