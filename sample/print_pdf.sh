#!/usr/bin/env bash
# Prints a real document on the bundled sample printer through the CUPS filter chain, the
# way a CUPS queue would, but without a scheduler: cupsfilter runs CUPS's own filters
# (pdftopdf) and the driver's zqcupsfilter (Ghostscript rendering the pages into
# pwgfilter) with the sample printer's PPD, and writes the printer job to out/print.job.
#
#   bash sample/print_pdf.sh [document.pdf] [cupsfilter -o options...]
#
# Default document: the libtasn1 manual that Debian's libtasn1-doc ships (36 pages). The
# options are those of lp, for example -o media=letter -o print-color-mode=monochrome.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/print"
out="$root/out"
doc=/usr/share/doc/libtasn1-doc/libtasn1.pdf
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  doc=$1
  shift
fi
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/packaging/apt_need.sh" cmake g++ make libcups2-dev libpng-dev ghostscript \
  libtasn1-doc cups cups-filters

echo "== building the CUPS filter and the PPD of the sample printer"
cmake -S "$root" -B "$build" -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_DEMO=ON -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$build" --target zqcupsfilter_demo zq_ppds zqjobview -j "$jobs" >/dev/null
ppd="$build/cups/ppd/DemoPrinter.ppd"

# cupsfilter takes its filters from the ServerBin of the cups-files.conf it is given: CUPS's
# own filters and the driver's.
serverbin="$build/serverbin"
rm -rf "$serverbin"
mkdir -p "$serverbin/filter"
for f in /usr/lib/cups/filter/*; do
  # an installed package's zqcupsfilter gives way to the one just built
  [ "$(basename "$f")" = zqcupsfilter ] || ln -s "$f" "$serverbin/filter/"
done
ln -s "$build/cups/zqcupsfilter_demo" "$serverbin/filter/zqcupsfilter"
printf 'ServerBin %s\nDataDir /usr/share/cups\n' "$serverbin" >"$build/cups-files.conf"

mkdir -p "$out"
echo "== printing $doc: $out/print.job"
cupsfilter -e -c "$build/cups-files.conf" -p "$ppd" -m printer/foo -t "$(basename "$doc")" \
  "$@" "$doc" >"$out/print.job" 2>"$out/print.log"
grep -E '^(ERROR|INFO|PAGE)' "$out/print.log" | grep -v '^INFO: ' | tail -3 | sed 's/^/  filter: /' || true

echo "== summary"
# zqjobview checks the job and tells it in words: the PJL settings, then one line per page.
# The raw raster the renderer produced is what the page headers describe (RGB, 3 bytes a
# pixel), against which the compression is reckoned.
rm -rf "$out/print-pages"
"$build/jobview/zqjobview" --png "$out/print-pages" --sheet "$out/print-sheet.png" "$out/print.job" |
  tee "$out/print.summary" |
  awk -v job="$(wc -c <"$out/print.job")" '
    $1 == "Pictures:" || $1 == "Contact" { next }
    { print }
    $1 == "page" && $4 == "x" { raw += $3 * $5 * 3; n++ }
    END { printf "Rendered: %d pages, %.0f bytes of raster\nCompression: %.1f : 1 (raster bytes per job byte)\n", n, raw, raw / job }'

echo "== pictures"
echo "  contact sheet: $out/print-sheet.png"
echo "  one PNG per page: $out/print-pages/ (page-001.png ...)"
