#!/usr/bin/env bash
# End-to-end benchmark: a PDF to a printer job, the project's CUPS filter (Ghostscript
# rendering PPM into pwgfilter) against the stock CUPS path for a colour PWG Raster printer
# (Ghostscript's own pwgraster device, 8 bits sRGB or sGray) on the same pages, in the same
# run, with hyperfine:
#
#   bench/run_e2e_bench.sh [--runs N] [--warmup N] [--pdf FILE]
#
#   --runs N     timed runs per command (default 5)
#   --warmup N   untimed runs before them (default 1)
#   --pdf FILE   the document (default: the libtasn1 manual, 36 pages)
#
# All at 300 dpi on A4 (2479 x 3508 pixels, the page fitted), in colour and in gray, output to
# /dev/null. Also timed: the bare pipeline "gs ppmraw | pwgfilter" without the CUPS filter
# around it, once as it is and once with Ghostscript writing 1 MiB blocks (stdbuf -o1M): by
# default it writes its PPM output 4 KiB at a time, about 230,000 writes for the manual. Builds build/bench-e2e (Release) with the filter variant that reads the bundled
# sample printer. Results go to build/bench-e2e/results/<date>/. It is a benchmark, not a
# test: nothing in CI runs it. Installs the Debian packages it needs when they are missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/bench-e2e"
runs=5
warmup=1
pdf=/usr/share/doc/libtasn1-doc/libtasn1.pdf
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --pdf) pdf=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--warmup N] [--pdf FILE]" >&2; exit 2 ;;
  esac
done

bash "$root/packaging/apt_need.sh" cmake g++ make libcups2-dev ghostscript libtasn1-doc \
  poppler-utils hyperfine jq

echo "== build $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target zqcupsfilter_demo pwgfilter_demo zq_ppds >/dev/null
filter="$build/cups/zqcupsfilter_demo"
ppd="$build/cups/ppd/DemoPrinter.ppd"
pwgfilter="$build/filter/pwgfilter_demo"
pinf="$root/sample/DemoPrinter/inf/DemoPrinter.pinf"

stamp=$(date +%Y%m%d-%H%M%S)
out="$build/results/$stamp"
mkdir -p "$out"
printf '[DemoPrinter]\nPageSize=A4\nZQMonoColor=FullColor\n' >"$out/colour.rc"
printf '[DemoPrinter]\nPageSize=A4\nZQMonoColor=Mono\n' >"$out/gray.rc"
pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }' || true)

gs_common="gs -q -dNOPAUSE -dBATCH -dSAFER -r300 -g2479x3508 -dFIXEDMEDIA -dPDFFitPage"
stock() {  # colour space: 19 sRGB, 18 sGray
  echo "$gs_common -sDEVICE=pwgraster -dcupsColorSpace=$1 -dcupsBitsPerColor=8 -sOutputFile=/dev/null $pdf"
}
cupsfilter_cmd() {  # options
  echo "env PPD=$ppd TMPDIR=$out $filter 1 bench bench.pdf 1 '$1' $pdf"
}
pipeline() {  # settings variant [stdbuf -o<size> to have Ghostscript write in larger blocks]
  echo "sh -c '${2:-} $gs_common -sDEVICE=ppmraw -sOutputFile=- $pdf | $pwgfilter -pi $pinf -rc $out/$1.rc'"
}

# One plain run of the CUPS filter first: it must work, and the job must hold every page.
for mode in colour gray; do
  opts="ColorModel=RGB"
  [ "$mode" = gray ] && opts="ColorModel=Gray"
  if ! eval "$(cupsfilter_cmd "$opts")" >"$out/$mode.job" 2>"$out/$mode.err"; then
    echo "the CUPS filter failed ($mode): $(grep ERROR "$out/$mode.err" | head -3)" >&2
    exit 1
  fi
done

echo "== hyperfine: $pdf ($pages pages), $runs runs after $warmup warm-up"
hyperfine --style basic --warmup "$warmup" --runs "$runs" --output null \
  --export-json "$out/e2e.json" --export-markdown "$out/e2e.md" \
  -n stock-colour "$(stock 19)" \
  -n zq-colour "$(cupsfilter_cmd ColorModel=RGB)" \
  -n pipe-colour "$(pipeline colour)" \
  -n pipe1m-colour "$(pipeline colour "stdbuf -o1M")" \
  -n stock-gray "$(stock 18)" \
  -n zq-gray "$(cupsfilter_cmd ColorModel=Gray)" \
  -n pipe-gray "$(pipeline gray)" \
  -n pipe1m-gray "$(pipeline gray "stdbuf -o1M")" \
  >"$out/hyperfine.txt" 2>&1

median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' "$out/e2e.json"; }
cpu() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .user + .system' "$out/e2e.json"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
summary="$out/summary.txt"
{
  echo "End to end, $pdf ($pages pages) at 300 dpi on A4, $runs runs, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "median wall s / mean cpu (user+sys) s; ratios against the stock path, of wall / of cpu times"
  echo "(goal: wall ratio <= 1.0, aim 0.7)"
  printf "%-7s %-13s %12s %12s\n" mode path time "/stock"
  for mode in colour gray; do
    s=$(median "stock-$mode"); sc=$(cpu "stock-$mode")
    for path in stock zq pipe pipe1m; do
      t=$(median "$path-$mode"); c=$(cpu "$path-$mode")
      printf "%-7s %-13s %12s %12s\n" "$mode" "$path" "$(printf '%.2f/%.2f' "$t" "$c")" \
        "$(ratio "$t" "$s")/$(ratio "$c" "$sc")"
    done
  done
  echo "paths: stock = gs pwgraster; zq = zqcupsfilter; pipe = gs ppmraw | pwgfilter;"
  echo "pipe1m = the same with Ghostscript writing 1 MiB blocks (stdbuf -o1M) instead of 4 KiB"
  echo "Job sizes: colour $(wc -c <"$out/colour.job") bytes, gray $(wc -c <"$out/gray.job") bytes"
  echo "Results: $out"
} | tee "$summary"
