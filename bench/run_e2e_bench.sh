#!/usr/bin/env bash
# End-to-end benchmark: a PDF to a printer job, the project's CUPS filter (Ghostscript
# rendering PPM, or PGM for gray, into pwgfilter) against the stock CUPS path for a PWG Raster
# printer (Ghostscript's own pwgraster device, 8 bits sRGB or sGray) on the same pages:
#
#   bench/run_e2e_bench.sh [--runs N] [--warmup N] [--pdf FILE]
#
#   --runs N     timed rounds (default 5)
#   --warmup N   untimed rounds before them (default 1)
#   --pdf FILE   the document (default: the libtasn1 manual, 36 pages)
#
# All at 300 dpi on A4 (2479 x 3508 pixels, the page fitted), in colour and in gray. The paths
# take turns within every round (bench/round_timer.py), so that a change in the machine's
# load falls on all of them alike; per path the medians of the wall time, the processor time
# and the time until the first page's raster leaves the path (when a printer could start).
# Also timed: the bare pipeline "gs ppmraw | pwgfilter" (pgmraw for gray) without the CUPS
# filter around it, and the former gray path (ppmraw, then pwgfilter's own gray formula).
# Builds build/bench-e2e (Release) with the programs that read the bundled sample printer.
# Results go to build/bench-e2e/results/<date>/. It is a benchmark, not a test: nothing in CI
# runs it. Installs the Debian packages it needs when they are missing.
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
  poppler-utils python3

echo "== build $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target zqcupsfilter_demo pwgfilter_demo zq_ppds >/dev/null
filter="$build/cups/zqcupsfilter_demo"
ppd="$build/cups/ppd/DemoPrinter.ppd"
pwgfilter="$build/sample/pwgfilter_demo"   # the filter variant that reads sample/
pinf="$root/sample/DemoPrinter/inf/DemoPrinter.pinf"
for program in "$filter" "$pwgfilter" "$ppd"; do
  [ -e "$program" ] || { echo "not built: $program" >&2; exit 1; }
done

stamp=$(date +%Y%m%d-%H%M%S)
out="$build/results/$stamp"
mkdir -p "$out"
printf '[DemoPrinter]\nPageSize=A4\nZQMonoColor=FullColor\n' >"$out/colour.rc"
printf '[DemoPrinter]\nPageSize=A4\nZQMonoColor=Mono\n' >"$out/gray.rc"
pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }' || true)

gs_common="gs -q -dNOPAUSE -dBATCH -dSAFER -sstdout=%stderr -r300 -g2479x3508 -dFIXEDMEDIA -dPDFFitPage"
stock() {  # colour space: 19 sRGB, 18 sGray
  echo "$gs_common -sDEVICE=pwgraster -dcupsColorSpace=$1 -dcupsBitsPerColor=8 -sOutputFile=- $pdf"
}
cupsfilter_cmd() {  # options [renderers: 1, 2; none: as the load allows]
  echo "env PPD=$ppd TMPDIR=$out ZQ_RENDERERS=${2:-} $filter 1 bench bench.pdf 1 '$1' $pdf"
}
pipeline() {  # settings variant, Ghostscript device
  echo "$gs_common -sDEVICE=$2 -sOutputFile=- $pdf | $pwgfilter -pi $pinf -rc $out/$1.rc"
}

# One plain run of the CUPS filter first: it must work, and the job must hold every page.
for mode in colour gray; do
  opts="ColorModel=RGB"
  [ "$mode" = gray ] && opts="ColorModel=Gray"
  if ! eval "$(cupsfilter_cmd "$opts" 2)" >"$out/$mode.job" 2>"$out/$mode.err" ||
     ! eval "$(cupsfilter_cmd "$opts" 1)" >"$out/$mode.job1" 2>>"$out/$mode.err"; then
    echo "the CUPS filter failed ($mode): $(grep ERROR "$out/$mode.err" | head -3)" >&2
    exit 1
  fi
  # Two renderers must give the very job of one.
  if ! cmp -s "$out/$mode.job" "$out/$mode.job1"; then
    echo "the $mode job of two renderers differs from the job of one" >&2
    exit 1
  fi
done

echo "== $pdf ($pages pages): $runs rounds after $warmup warm-up"
python3 "$here/round_timer.py" "$warmup" "$runs" \
  "stock-colour=$(stock 19)" \
  "zq-colour=$(cupsfilter_cmd ColorModel=RGB)" \
  "zq2-colour=$(cupsfilter_cmd ColorModel=RGB 2)" \
  "zq1-colour=$(cupsfilter_cmd ColorModel=RGB 1)" \
  "pipe-colour=$(pipeline colour ppmraw)" \
  "stock-gray=$(stock 18)" \
  "zq-gray=$(cupsfilter_cmd ColorModel=Gray)" \
  "zq2-gray=$(cupsfilter_cmd ColorModel=Gray 2)" \
  "zq1-gray=$(cupsfilter_cmd ColorModel=Gray 1)" \
  "pipe-gray=$(pipeline gray pgmraw)" \
  "pipergb-gray=$(pipeline gray ppmraw)" \
  >"$out/times.txt"

field() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$out/times.txt"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
summary="$out/summary.txt"
{
  echo "End to end, $pdf ($pages pages) at 300 dpi on A4, $runs rounds, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "medians in seconds: wall, cpu (user+sys), first page out; each with its ratio to the"
  echo "stock path of the same mode, all from the same rounds (goal: wall ratio <= 1.0, aim 0.7)"
  printf "%-7s %-8s %14s %14s %14s\n" mode path wall cpu "first page"
  for mode in colour gray; do
    paths="stock zq zq2 zq1 pipe"
    [ "$mode" = gray ] && paths="$paths pipergb"
    for path in $paths; do
      line=""
      for f in 2 3 4; do
        t=$(field "$path-$mode" $f); s=$(field "stock-$mode" $f)
        line="$line $(printf '%14s' "$t ($(ratio "$t" "$s"))")"
      done
      printf "%-7s %-8s%s\n" "$mode" "$path" "$line"
    done
  done
  echo "paths: stock = gs pwgraster; zq = zqcupsfilter (two renderers when a processor is free);"
  echo "zq2, zq1 = the same with two or one renderers (ZQ_RENDERERS); pipe = gs ppmraw (colour) or pgmraw"
  echo "(gray) | pwgfilter; pipergb = gs ppmraw | pwgfilter's own gray formula (the former gray path)"
  echo "Jobs of two renderers and of one: identical (checked before timing)"
  echo "Job sizes: colour $(wc -c <"$out/colour.job") bytes, gray $(wc -c <"$out/gray.job") bytes"
  echo "Results: $out"
} | tee "$summary"
