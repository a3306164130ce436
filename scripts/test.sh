#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test: first the
# Release tree build/, then a second tree with the address and undefined
# behaviour sanitizers, build-sanitize/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

suite_install

suite_build "$SUITE_ROOT/build"
(cd "$SUITE_ROOT/build" && ctest --output-on-failure -j "$SUITE_JOBS")

# GCC's undefined-behaviour set leaves out float-to-integer conversions out of
# range, which the value scales of the TIFF writers must never make.
sanitize="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
sanitize+=" -fno-omit-frame-pointer"
suite_build "$SUITE_ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
# A refused allocation must reach the program as a null pointer, as it does
# without the sanitizer, so that the program's own message is tested.
(cd "$SUITE_ROOT/build-sanitize" &&
  ASAN_OPTIONS=allocator_may_return_null=1 ctest --output-on-failure -j "$SUITE_JOBS")
