# Shared set-up of scripts/test.sh and scripts/demo.sh (and of the benchmarks
# that need packages of their own); source it.
#
# suite_install: installs the Debian packages the build and the tests need,
#   as root with apt-get (one update, then only what is missing); as another
#   user it prints the command to run and stops.
# suite_install_bench: installs, the same way, what only the benchmarks need
#   (numpy for Debian's python3, which bench/axisfind.sh compares against);
#   neither the build nor the tests need it.
# suite_build DIR [cmake options...]: configures DIR in Release unless an
#   option says otherwise, and builds it.

SUITE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SUITE_PACKAGES=(g++ cmake make libgtest-dev libgmock-dev libopenblas-dev libtiff-dev clang libclang-rt-14-dev libtiff-tools)
SUITE_JOBS=$(nproc 2>/dev/null || echo 4)

suite_missing_packages() {
  local p missing=()
  for p in "${SUITE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]}"
}

suite_install() {
  local missing
  missing=$(suite_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends $missing" >&2
    exit 1
  fi
  echo "installing: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $missing
}

# The package list of suite_install is a global; a local one of the same
# name stands in for it while suite_install runs from here.
suite_install_bench() {
  local SUITE_PACKAGES=(python3-numpy)
  suite_install
}

suite_build() {
  local dir=$1
  shift
  cmake -S "$SUITE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$dir" -j "$SUITE_JOBS"
}
