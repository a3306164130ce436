#!/usr/bin/env bash
# Times projraster writing one 4096 x 4096 projection as a 16-bit LZW TIFF
# next to libtiff's tiffcp compressing the same samples with LZW from an
# uncompressed TIFF (written by gridraster), and writes the figures and
# their ratio into bench/README.md (its projraster section only).
#
#   bench/projraster.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the measurement, the
# projection and the images; they are removed at the end unless KEEP=1.
# RUNS (default 5) sets how many timed runs each command gets. BUILD
# (default build/) is the build tree used, README the file written.
# tiffcp comes with Debian's libtiff-tools.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
README=${README:-$ROOT/bench/README.md}
WORK=${1:-$ROOT/bench/work}
RUNS=${RUNS:-5}

# The projection: fringefold's absorption of a measurement whose view
# groups have 4097 frames (4096 columns) of 16 x 4096 pixels (4096 rows).
COLUMNS=4096
ROWS=4096
FRAME_WIDTH=16
DARKS=2
SCANS=$((COLUMNS + 1))
I0S=8
BPS=16

BEGIN_MARK='<!-- projraster: begin -->'
END_MARK='<!-- projraster: end -->'

if ! command -v tiffcp >/dev/null || ! command -v tiffcmp >/dev/null; then
  echo "tiffcp and tiffcmp are missing: apt-get install libtiff-tools" >&2
  exit 1
fi

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j8 --target projraster gridraster fringefold makemeasurement

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
FRAMES=$WORK/measurement.his
XP=$WORK/aXP.bin
PLAIN=$WORK/plain.tif
OURS=$WORK/projraster.tif
THEIRS=$WORK/tiffcp.tif
SECTION=$(mktemp)
finish() {
  rm -f "$SECTION"
  [ "${KEEP:-0}" = 1 ] || rm -f "$FRAMES" "$XP" "$WORK/rXP.bin" "$PLAIN" "$OURS" "$THEIRS"
}
trap finish EXIT

echo "making $XP"
"$BUILD/tests/makemeasurement" -x "$FRAME_WIDTH" -y "$ROWS" -d "$DARKS" -s "$SCANS" -v 1 \
  -b "$I0S" "$FRAMES" 2>/dev/null
"$BUILD/bin/fringefold" "$FRAMES" "$DARKS" "$I0S" "$SCANS" 2 "$XP" "$WORK/rXP.bin"
rm -f "$FRAMES" "$WORK/rXP.bin"
"$BUILD/bin/gridraster" "$XP" "$BPS" "$PLAIN" 2>/dev/null

statistics() {
  "$BUILD/bin/projraster" "$XP" 0 >/dev/null
}
ours() {
  "$BUILD/bin/projraster" "$XP" 0 "$BPS" "$OURS" >/dev/null
}
plain() {
  "$BUILD/bin/gridraster" "$XP" "$BPS" "$PLAIN" 2>/dev/null
}
theirs() {
  tiffcp -c lzw "$PLAIN" "$THEIRS"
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

# One untimed run of each fills the page cache.
statistics
ours
theirs
read -r stat_best stat_median < <(timings statistics)
echo "projraster, statistics only: best $stat_best s, median $stat_median s"
read -r plain_best plain_median < <(timings plain)
echo "gridraster, uncompressed: best $plain_best s, median $plain_median s"
read -r ours_best ours_median < <(timings ours)
echo "projraster, LZW: best $ours_best s, median $ours_median s"
read -r theirs_best theirs_median < <(timings theirs)
echo "tiffcp -c lzw: best $theirs_best s, median $theirs_median s"

# Both files must hold the same samples; tiffcmp compares them strip by strip.
if tiffcmp "$OURS" "$THEIRS" >/dev/null; then
  same="tiffcmp finds the same samples in both LZW files."
else
  same="tiffcmp finds DIFFERENT samples in the two LZW files: the figures compare unlike work."
fi

SAMPLE_BYTES=$((COLUMNS * ROWS * BPS / 8))
mib_per_s() {
  awk -v b="$SAMPLE_BYTES" -v t="$1" 'BEGIN { printf "%.0f", b / 1048576 / t }'
}
ratio=$(awk -v a="$ours_median" -v b="$theirs_median" 'BEGIN { printf "%.2f", a / b }')
# The encoder's own share: the LZW run less the run that reads, ranges and
# maps the same projection and writes it uncompressed.
encode=$(awk -v a="$ours_median" -v b="$plain_median" 'BEGIN { printf "%.3f", a - b }')
xp_bytes=$(stat -c %s "$XP")
plain_bytes=$(stat -c %s "$PLAIN")
ours_bytes=$(stat -c %s "$OURS")
theirs_bytes=$(stat -c %s "$THEIRS")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)

cat >"$SECTION" <<EOF
## projraster

What is measured: the wall-clock time of

    projraster aXP.bin 0 $BPS projraster.tif

on one projection of $COLUMNS x $ROWS values ($xp_bytes bytes: fringefold's absorption of a
synthetic measurement with view groups of $SCANS frames of $FRAME_WIDTH x $ROWS pixels), which
reads the projection, finds its range, maps it to $BPS-bit samples ($SAMPLE_BYTES bytes) and
writes them LZW-compressed ($ours_bytes bytes), next to

    tiffcp -c lzw plain.tif tiffcp.tif

which compresses the same samples with libtiff's LZW encoder from the uncompressed
TIFF that \`gridraster aXP.bin $BPS plain.tif\` wrote ($plain_bytes bytes), into
$theirs_bytes bytes.
$same
The noise of the measurement fills the low byte of every sample, so LZW gains
little on such data: this is the encoder's hard case, a new string at almost
every byte. Two more lines show where the time goes: projraster's statistics-only
form (read and range) and gridraster writing the same samples uncompressed (read,
range, map and write). Every command runs once untimed, so that all read from the page cache;
each is then timed $RUNS times, and the table gives the best and the median run.

How to run it: \`bench/projraster.sh [FOLDER]\` builds what it needs in build/ (or
BUILD), makes the projection in FOLDER (default bench/work/), times the commands,
rewrites this section and removes its files again (KEEP=1 keeps them). It needs
tiffcp and tiffcmp (Debian's libtiff-tools).

Machine: $(nproc) CPUs ($cpu), $memory of memory, Linux $(uname -r);
$("$compiler" --version | head -n 1), build type $build_type; $(tiffcp 2>&1 | head -n 1).
Date: $(date -u '+%Y-%m-%d %H:%M UTC').

| command | best (s) | median (s) | MiB of samples/s (median) |
|---|---:|---:|---:|
| \`projraster aXP.bin 0\` (statistics only) | $stat_best | $stat_median | $(mib_per_s "$stat_median") |
| \`gridraster aXP.bin $BPS plain.tif\` (uncompressed) | $plain_best | $plain_median | $(mib_per_s "$plain_median") |
| \`projraster aXP.bin 0 $BPS projraster.tif\` (LZW) | $ours_best | $ours_median | $(mib_per_s "$ours_median") |
| \`tiffcp -c lzw plain.tif tiffcp.tif\` | $theirs_best | $theirs_median | $(mib_per_s "$theirs_median") |

projraster takes $ratio times as long as tiffcp (medians); its LZW encoding alone
(the LZW run less the uncompressed one) takes about $encode s, $(mib_per_s "$encode") MiB of samples/s.
EOF

# Only the projraster section is replaced, so that other benchmarks keep theirs.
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
