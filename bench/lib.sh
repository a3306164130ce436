# shellcheck shell=bash
# What every benchmark in this folder does the same way: where it builds,
# how it times, how it reports the machine and how it rewrites its own
# section of the README. A script sources it first, with its arguments:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
#
# and then keeps only its input, its commands and the text of its section.
#
# Settings, from the environment: BUILD (default build/) the build tree,
# README (default bench/README.md) the file whose section is rewritten,
# RUNS (default 5, unless the script sets another first) the timed runs of
# each command, KEEP=1 to keep the files the run made. The first argument,
# FOLDER (default bench/work/, git-ignored), receives them.
#
# lib.sh owns the EXIT trap: files are handed to remove_at_exit or
# remove_at_exit_unless_kept instead.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
README=${README:-$ROOT/bench/README.md}
WORK=${1:-$ROOT/bench/work}
RUNS=${RUNS:-5}

TEMPORARY_FILES=()
MADE_FILES=()
remove_at_exit() { TEMPORARY_FILES+=("$@"); }
remove_at_exit_unless_kept() { MADE_FILES+=("$@"); }
remove_files() {
  rm -rf -- "${TEMPORARY_FILES[@]}"
  [ "${KEEP:-0}" = 1 ] || rm -rf -- "${MADE_FILES[@]}"
}
trap remove_files EXIT

# prepare [TARGET...]: configures BUILD as a Release tree if it is not one
# yet, builds the targets (everything without any), and makes the folder,
# whose name WORK then holds as an absolute path.
prepare() {
  [ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
  if [ $# -gt 0 ]; then set -- --target "$@"; fi
  cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 4)" "$@"
  mkdir -p "$WORK"
  WORK=$(cd "$WORK" && pwd)
}

# Wall-clock seconds of one run of a command.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# "best median" of the seconds on standard input, one a line, with
# DECIMALS (default 3) places.
best_median() {
  sort -n | awk -v d="${1:-3}" '{ t[NR] = $1 }
    END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.*f %.*f\n", d, t[1], d, m }'
}

# RUNS timings of a command, printed as "best median".
timings() {
  local i
  for ((i = 0; i < RUNS; i++)); do seconds "$@"; done | best_median 3
}

# time_and_peak OUTPUT COMMAND...: one run under GNU time with its standard
# output to OUTPUT, printed as "seconds peak-KiB". The last line of the
# report is taken because time puts a line of its own before it when the
# command fails.
time_and_peak() {
  local output=$1 report
  shift
  report=$(mktemp)
  /usr/bin/time -f '%e %M' -o "$report" "$@" >"$output"
  tail -n 1 "$report"
  rm -f "$report"
}

# Peak resident memory of one run of a command, in KiB.
peak_kib() {
  time_and_peak /dev/null "$@" | cut -d ' ' -f 2
}

# mib BYTES [DECIMALS]: the bytes in MiB, with no decimals by default.
mib() {
  awk -v b="$1" -v d="${2:-0}" 'BEGIN { printf "%.*f", d, b / 1048576 }'
}

# mib_per_s BYTES SECONDS: the rate, in whole MiB per second.
mib_per_s() {
  awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f", b / 1048576 / t }'
}

# ratio A B [DECIMALS]: A / B, with one decimal by default.
ratio() {
  awk -v a="$1" -v b="$2" -v d="${3:-1}" 'BEGIN { printf "%.*f", d, a / b }'
}

# The value of a variable in the build tree's CMake cache.
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"
}

# The Machine: and Date: lines of a section. MORE, if given, is put after
# the build type as it stands, so it brings its own separator.
# shellcheck disable=SC2120
machine_and_date() {
  local compiler cpu memory
  compiler=$(cache_value CMAKE_CXX_COMPILER)
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
  memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
  echo "Machine: $(nproc) CPUs ($cpu), $memory of memory, Linux $(uname -r);"
  echo "$("$compiler" --version | head -n 1), build type $(cache_value CMAKE_BUILD_TYPE)${1:-}."
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')."
}

# write_section NAME: the text on standard input becomes the README's NAME
# section, between its begin and end markers; only that section is
# replaced, so that the other benchmarks keep theirs. A README without
# the markers gets the section appended.
write_section() {
  local begin="<!-- $1: begin -->" end="<!-- $1: end -->" section
  section=$(mktemp)
  remove_at_exit "$section"
  cat >"$section"
  if [ -f "$README" ] && grep -qxF "$begin" "$README"; then
    awk -v begin="$begin" -v end="$end" -v section="$section" '
      $0 == begin { print; while ((getline line < section) > 0) print line; skip = 1; next }
      $0 == end { skip = 0 }
      !skip' "$README" >"$README.new"
    mv "$README.new" "$README"
  else
    { echo; echo "$begin"; cat "$section"; echo "$end"; } >>"$README"
  fi
  echo "results written to $README"
}
