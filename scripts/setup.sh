# Shared set-up of scripts/test.sh and scripts/demo.sh; source it.
#
# suite_install: installs the Debian packages the build and the tests need,
#   as root with apt-get (one update, then only what is missing); as another
#   user it prints the command to run and stops.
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

suite_build() {
  local dir=$1
  shift
  cmake -S "$SUITE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$dir" -j "$SUITE_JOBS"
}
