#!/usr/bin/env bash
# Builds the libFuzzer target of the TIFF reader (tiffcompare/loadtiff_fuzz.cpp)
# with clang, the address and the undefined-behaviour sanitizers in
# build-fuzz/, and runs it: every input goes through LoadTIFF for its sizes,
# its description and its rows, and any crash, sanitizer report, hang, stray
# message or sample outside its bits is a finding.
#
#   scripts/fuzz.sh [SECONDS]
#
# SECONDS (default 900) is the wall-clock time of the run; JOBS (default 4)
# inputs are fuzzed side by side. The run starts from the samples of
# tests/corpus/tiff and from what earlier runs found, kept in
# build-fuzz/corpus/; a finding goes to build-fuzz/findings/ and ends the
# run with a non-zero status. A finding worth keeping becomes a sample of
# tests/corpus/tiff (see its README.md), so that CTest replays it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

SECONDS_TO_RUN=${1:-900}
JOBS=${JOBS:-4}
BUILD=$SUITE_ROOT/build-fuzz
SEEDS=$SUITE_ROOT/tests/corpus/tiff
CORPUS=$BUILD/corpus
FINDINGS=$BUILD/findings

suite_install
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$SUITE_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTIFF_READER_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$SUITE_JOBS" --target loadtiff_fuzz

mkdir -p "$CORPUS" "$FINDINGS"
# Refused allocations reach the reader as null pointers, as they do without
# the sanitizer, so that its own message is what the fuzzer sees. Warnings go
# to standard error on every input: -close_fd_mask=2 silences them.
export ASAN_OPTIONS=allocator_may_return_null=1
# A description may claim 4 GiB, which is allocated and left untouched: the
# malloc limit lets it pass, the memory limit still catches real use.
"$BUILD/fuzz/loadtiff_fuzz" -fork="$JOBS" -max_total_time="$SECONDS_TO_RUN" \
  -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=5000 -close_fd_mask=2 \
  -artifact_prefix="$FINDINGS/" "$CORPUS" "$SEEDS"
echo "no findings in $SECONDS_TO_RUN seconds; corpus: $(ls "$CORPUS" | wc -l) inputs in $CORPUS"
