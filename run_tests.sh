#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then does the same again
# under AddressSanitizer and UndefinedBehaviorSanitizer. Installs first the Debian packages
# the tests need. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make googletest libgtest-dev libcups2-dev ghostscript libtasn1-doc
          cups cups-daemon cups-client cups-ppdc cups-ipp-utils cups-filters libpappl-dev
          clang libclang-rt-14-dev dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1; shift
  echo "== build $dir"
  cmake -S . -B "$dir" -DZQ_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== test $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite build/ci
run_suite build/ci-sanitize -DZQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
