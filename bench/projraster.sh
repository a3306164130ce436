#!/usr/bin/env bash
# Times projraster writing one 4096 x 4096 projection as a 16-bit LZW TIFF
# next to libtiff's tiffcp compressing the same samples with LZW, one row a
# strip as projraster writes them, from an uncompressed TIFF (written by
# gridraster); prints both medians and their ratio, and writes the figures
# into bench/README.md (its projraster section only).
#
#   bench/projraster.sh [FOLDER]
#
# FOLDER (default bench/work/, git-ignored) receives the measurement, the
# projection and the images; they are removed at the end unless KEEP=1.
# RUNS (default 5) sets how many timed runs each command gets. BUILD
# (default build/) is the build tree used, README the file written.
# tiffcp comes with Debian's libtiff-tools.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# The projection: fringefold's absorption of a measurement whose view
# groups have 4097 frames (4096 columns) of 16 x 4096 pixels (4096 rows).
COLUMNS=4096
ROWS=4096
FRAME_WIDTH=16
DARKS=2
SCANS=$((COLUMNS + 1))
I0S=8
BPS=16
SIZE=$((COLUMNS * ROWS * BPS / 8))  # the bytes of the samples, which the MiB/s column counts

if ! command -v tiffcp >/dev/null || ! command -v tiffcmp >/dev/null; then
  echo "tiffcp and tiffcmp are missing: apt-get install libtiff-tools" >&2
  exit 1
fi

prepare projraster gridraster fringefold makemeasurement

FRAMES=$WORK/measurement.his
XP=$WORK/aXP.bin
PLAIN=$WORK/plain.tif
OURS=$WORK/projraster.tif
THEIRS=$WORK/tiffcp.tif
remove_at_exit_unless_kept "$FRAMES" "$XP" "$WORK/rXP.bin" "$PLAIN" "$OURS" "$THEIRS"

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
  tiffcp -c lzw -r 1 "$PLAIN" "$THEIRS"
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
echo "tiffcp -c lzw -r 1: best $theirs_best s, median $theirs_median s"

# Both files must hold the same samples; tiffcmp compares them strip by strip.
if tiffcmp "$OURS" "$THEIRS" >/dev/null; then
  same="tiffcmp finds the same samples in both LZW files."
else
  same="tiffcmp finds DIFFERENT samples in the two LZW files: the figures compare unlike work."
fi

# The encoder's own share: the LZW run less the run that reads, ranges and
# maps the same projection and writes it uncompressed.
encode=$(awk -v a="$ours_median" -v b="$plain_median" 'BEGIN { printf "%.3f", a - b }')
xp_bytes=$(stat -c %s "$XP")
plain_bytes=$(stat -c %s "$PLAIN")
ours_bytes=$(stat -c %s "$OURS")
theirs_bytes=$(stat -c %s "$THEIRS")
times_tiffcp=$(ratio "$ours_median" "$theirs_median" 2)
echo "projraster takes $times_tiffcp times as long as tiffcp -c lzw -r 1 (medians; the goal is at most 1.0)"

write_section projraster <<EOF
## projraster

What is measured: the wall-clock time of

    projraster aXP.bin 0 $BPS projraster.tif

on one projection of $COLUMNS x $ROWS values ($xp_bytes bytes: fringefold's absorption of a
synthetic measurement with view groups of $SCANS frames of $FRAME_WIDTH x $ROWS pixels), which
reads the projection, finds its range, maps it to $BPS-bit samples ($SIZE bytes) and
writes them LZW-compressed ($ours_bytes bytes), next to

    tiffcp -c lzw -r 1 plain.tif tiffcp.tif

which compresses the same samples with libtiff's LZW encoder, one row a strip as
projraster writes them (8192 bytes of samples each), from the uncompressed
TIFF that \`gridraster aXP.bin $BPS plain.tif\` wrote ($plain_bytes bytes), into
$theirs_bytes bytes.
$same
The noise of the measurement fills the low byte of every sample, so LZW gains
little on such data: this is the encoder's hard case, a new string at about three
bytes in four. Two more lines show where the time goes: projraster's statistics-only
form (read and range) and gridraster writing the same samples uncompressed (read,
range, map and write). Every command runs once untimed, so that all read from the page cache;
each is then timed $RUNS times, and the table gives the best and the median run.

How to run it: \`bench/projraster.sh [FOLDER]\` builds what it needs in build/ (or
BUILD), makes the projection in FOLDER (default bench/work/), times the commands,
rewrites this section and removes its files again (KEEP=1 keeps them). It needs
tiffcp and tiffcmp (Debian's libtiff-tools).

$(machine_and_date "; $(tiffcp 2>&1 | head -n 1)")

| command | best (s) | median (s) | MiB of samples/s (median) |
|---|---:|---:|---:|
| \`projraster aXP.bin 0\` (statistics only) | $stat_best | $stat_median | $(mib_per_s "$SIZE" "$stat_median") |
| \`gridraster aXP.bin $BPS plain.tif\` (uncompressed) | $plain_best | $plain_median | $(mib_per_s "$SIZE" "$plain_median") |
| \`projraster aXP.bin 0 $BPS projraster.tif\` (LZW) | $ours_best | $ours_median | $(mib_per_s "$SIZE" "$ours_median") |
| \`tiffcp -c lzw -r 1 plain.tif tiffcp.tif\` | $theirs_best | $theirs_median | $(mib_per_s "$SIZE" "$theirs_median") |

projraster takes $times_tiffcp times as long as tiffcp (medians; the goal is at most 1.0); its LZW encoding alone
(the LZW run less the uncompressed one) takes about $encode s, $(mib_per_s "$SIZE" "$encode") MiB of samples/s.
EOF
