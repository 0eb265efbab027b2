#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then does the same again
# under AddressSanitizer and UndefinedBehaviorSanitizer. Installs first the Debian packages
# the tests need. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make googletest libgtest-dev libcups2-dev ghostscript libtasn1-doc
          cups cups-daemon cups-client cups-ppdc cups-ipp-utils cups-filters libpappl-dev
          libjpeg-dev libpng-dev iproute2 libavahi-client-dev lintian
          clang libclang-rt-14-dev dpkg-dev chromium chromium-driver python3-selenium)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      # A plain Debian install has no sudo.
      echo "installing these packages needs root: run this command as root (su -)" >&2
      exit 1
    fi
    SUDO=sudo
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Most test cases wait on servers, Ghostscript and the clients they start (a plain run keeps
# the processors less than half busy at one case per processor): twice as many at once.
test_jobs=$((jobs * 2))

# configure <build dir> <cmake options...>
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DZQ_WERROR=ON "$@" >/dev/null
}

# test_suite <build dir> <tests left out (ctest -E), or "">
test_suite() {
  local dir=$1 exclude=$2
  echo "== test $dir"
  (cd "$dir" && ctest --output-on-failure -j "$test_jobs" ${exclude:+-E "$exclude"})
}

fuzz_dir=build/fuzz
configure build/ci -DZQ_BUILD_DEMO=ON
configure build/ci-sanitize -DZQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
CC=clang CXX=clang++ configure "$fuzz_dir" -DZQ_FUZZ=ON -DZQ_BUILD_TESTS=OFF
mapfile -t fuzz_targets <"$fuzz_dir/tests/fuzz/fuzz_targets.txt"

echo "== build build/ci"
cmake --build build/ci -j "$jobs"
# The sanitizer build is made at the lowest priority while the plain build's tests run, and
# the fuzz targets while the sanitizer build's tests run, on the processor time those tests
# leave (they mostly wait); the tests keep their share of the processors.
# in_background <log> <command...>: the command at the lowest priority, its output in log.
in_background() {
  local log=$1; shift
  nice -n 19 "$@" >"$log" 2>&1 &
}
# wait_background <pid> <log> <what>: fails the run when that command failed.
wait_background() {
  if ! wait "$1"; then
    tail -50 "$2"
    echo "the $3 failed (log $2)" >&2
    exit 1
  fi
}

in_background build/ci-sanitize.log cmake --build build/ci-sanitize -j "$jobs"
sanitize_build=$!
plain_status=0
test_suite build/ci "" || plain_status=$?
echo "== build build/ci-sanitize (log build/ci-sanitize.log)"
wait_background "$sanitize_build" build/ci-sanitize.log "sanitizer build"
[ "$plain_status" -eq 0 ] || exit "$plain_status"
in_background build/fuzz.log cmake --build "$fuzz_dir" -j "$jobs" --target "${fuzz_targets[@]}"
fuzz_build=$!
# The Debian package is made and read once, from the plain build: a package of the sanitized
# Debug build is not one anybody installs.
test_suite build/ci-sanitize '^package$'
echo "== build $fuzz_dir (log build/fuzz.log)"
wait_background "$fuzz_build" build/fuzz.log "fuzz targets' build"

# Runs every fuzz target (the list in tests/fuzz/CMakeLists.txt) for a fixed short time on a
# copy of its seed corpus, built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; as many targets at once as the machine has cores (each target
# runs one process). Any finding (crash, sanitizer report, failed check, hang) fails the run;
# the input that caused it stays in build/fuzz/findings/<target>/ and the log says which file
# it is.
fuzz_one() {
  local dir=$1 t=$2 seconds=$3
  local corpus=$dir/corpus/$t findings=$dir/findings/$t log=$dir/logs/$t.log
  rm -rf "$corpus" && mkdir -p "$corpus" "$findings" "$dir/logs"
  cp -R "tests/fuzz/$t/." "$corpus/"
  "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1
}

run_fuzz() {
  local dir=$fuzz_dir seconds=${ZQ_FUZZ_SECONDS:-15}
  echo "== fuzz $dir ($seconds s per target, $jobs at a time)"
  local targets=("${fuzz_targets[@]}")
  local -A pids=()
  local t running=0
  for t in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    fuzz_one "$dir" "$t" "$seconds" &
    pids[$t]=$!
    running=$((running + 1))
  done
  local passed=0 failed=0 log
  for t in "${targets[@]}"; do
    log=$dir/logs/$t.log
    if wait "${pids[$t]}"; then
      passed=$((passed + 1))
      echo "$t: ok, $(grep -m1 -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs," \
           "$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*') edges"
    else
      failed=$((failed + 1))
      echo "$t: FINDING (log $log)"
      grep -E 'FUZZ CHECK FAILED|^  [^ ]|ERROR: |SUMMARY: ' "$log" | head -20 || true
      grep -E 'Test unit written to' "$log" || echo "no input written; see $log"
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

run_fuzz
