#!/usr/bin/env bash
# Demo: builds the filter against the bundled sample printer (sample/DemoPrinter), draws a
# test document of three A4 pages, prints it with the demo settings and writes the printer
# job to out/demo.job. Needs only cmake and a C++ compiler.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/demo"
out="$root/out"
jobs="$(nproc 2>/dev/null || echo 2)"

echo "== building pwgfilter_demo"
cmake -S "$root" -B "$build" -DZQ_BUILD_DEMO=ON -DZQ_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pwgfilter_demo demo_tool -j "$jobs" >/dev/null

mkdir -p "$out"
echo "== drawing the test document: $out/demo.ppm"
"$build/sample/demo_tool" page "$out/demo.ppm"

echo "== printing it: $out/demo.job"
env -u OWNER -u TITLE TMPDIR="${TMPDIR:-/tmp}" OWNER=demo TITLE="Demo document" \
    "$build/sample/pwgfilter_demo" \
    -pi "$root/sample/DemoPrinter/inf/DemoPrinter.pinf" \
    -rc "$root/sample/demo_settings.rc" \
    "$out/demo.ppm" >"$out/demo.job" 2>"$out/demo.log"
sed 's/^/  filter: /' "$out/demo.log"

echo "== summary"
"$build/sample/demo_tool" summary "$out/demo.job" "$out/demo.ppm"
