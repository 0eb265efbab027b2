#!/usr/bin/env bash
# Load run of the printer application: the suite's load test (tests/app/load_test.cpp) for
# longer and with more clients. Clients submit PDF, JPEG and PWG raster jobs back to back to
# one printer of a private server on 127.0.0.1 with a file: device, each keeping --queued of
# its jobs queued; at the end every accepted job is checked (printed with its pages, or
# ended with a reason) and each client's jobs must have printed in its order.
#
#   bench/run_load_bench.sh [--seconds N] [--clients N] [--runs N] [--build DIR]
#
#   --seconds N  how long the clients submit, per run (default 300)
#   --clients N  clients at once (default 16)
#   --runs N     runs, each on a new server (default 1)
#   --queued N   jobs each client keeps queued (default 4)
#   --build DIR  build directory (default build/bench-load, configured Release)
#
# Prints per run: jobs accepted, printed, ended with a reason, lost, server deaths, busy
# answers, printed jobs per minute, the time from submission to the end of a job's output
# (median, 95th percentile), and the server's resident memory and open descriptors before
# and after. Results go to <build>/results/<date>/. It is a benchmark, not a test:
# nothing in CI runs it. Installs the Debian packages it needs when they are missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/bench-load"
seconds=300
clients=16
runs=1
queued=4
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --queued) queued=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--clients N] [--runs N] [--queued N] [--build DIR]" >&2; exit 2 ;;
  esac
done

bash "$root/packaging/apt_need.sh" cmake g++ make googletest libgtest-dev libcups2-dev \
  libpappl-dev ghostscript cups-ipp-utils

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_DEMO=ON >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
echo "== build $build"
cmake --build "$build" -j "$jobs" --target load_test norvane-printer-app_sample >/dev/null

stamp=$(date +%Y%m%d-%H%M%S)
out="$build/results/$stamp"
mkdir -p "$out"
failed=0
for run in $(seq 1 "$runs"); do
  log="$out/run-$run.log"
  echo "== run $run of $runs: $clients clients, $seconds s"
  if ! ZQ_LOAD_SECONDS=$seconds ZQ_LOAD_CLIENTS=$clients ZQ_LOAD_QUEUED=$queued \
       "$build/tests/load_test" \
       >"$log" 2>&1; then
    failed=$((failed + 1))
    echo "run $run FAILED (log $log)"
    grep -E 'Failure|ended' "$log" | head -10 || true
  fi
  grep '^LOAD:' "$log" | sed 's/^LOAD: //' | tr ' ' '\n' | sed 's/^/  /' || echo "  no figures (log $log)"
done
echo "results in $out"
[ "$failed" -eq 0 ]
