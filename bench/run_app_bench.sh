#!/usr/bin/env bash
# The printer application's routes against the CUPS route, in the same run: a PDF, a JPEG and
# a PWG Raster document, each from its submission to the end of the printer job.
#
#   bench/run_app_bench.sh [--runs N] [--warmup N] [--pages N]
#
#   --runs N     timed rounds (default 5)
#   --warmup N   untimed rounds before them (default 1)
#   --pages N    pages of the libtasn1 manual in the PDF and the PWG Raster document (default 8)
#
# Application: the sample variant of the printer application as a private server on
# 127.0.0.1 (its state in the results directory, a file: device), a Print-Job with ipptool,
# timed until the job has completed and its printer job has been read from the device.
# CUPS route: CUPS's cupsfilter with the sample printer's PPD, CUPS's own filters and the
# build's zqcupsfilter (a private cups-files.conf), the printer job on standard output.
# Documents: the manual's first pages (PDF), the same pages as 300 dpi sRGB PWG Raster, and a
# colour photo-like JPEG of one A4 page at 300 dpi. The routes take turns within every round
# (bench/round_timer.py); per route the median wall time and its ratio to the CUPS route of the
# same document. Builds build/bench-e2e (Release), shared with run_e2e_bench.sh; results go to
# build/bench-e2e/results/app-<date>/. A benchmark, not a test: nothing in CI runs it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/bench-e2e"
runs=5
warmup=1
pages=8
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--warmup N] [--pages N]" >&2; exit 2 ;;
  esac
done

bash "$root/packaging/apt_need.sh" cmake g++ make libcups2-dev libpappl-dev libjpeg-dev \
  libpng-dev libavahi-client-dev ghostscript libtasn1-doc cups-ipp-utils cups-client \
  cups-filters python3

echo "== build $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target norvane-printer-app_sample zqcupsfilter_demo \
  pwgfilter_demo zq_ppds >/dev/null
app="$build/app/norvane-printer-app_sample"
filter="$build/cups/zqcupsfilter_demo"
ppd="$build/cups/ppd/DemoPrinter.ppd"
for program in "$app" "$filter" "$ppd"; do
  [ -e "$program" ] || { echo "not built: $program" >&2; exit 1; }
done

stamp=$(date +%Y%m%d-%H%M%S)
out="$build/results/app-$stamp"
mkdir -p "$out"

# ---- Documents ----------------------------------------------------------------------------
manual=/usr/share/doc/libtasn1-doc/libtasn1.pdf
gs_batch="gs -q -dNOPAUSE -dBATCH -dSAFER"
$gs_batch -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage="$pages" -sOutputFile="$out/doc.pdf" "$manual" \
  2>>"$out/gs.log"
$gs_batch -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -r300 -g2479x3508 \
  -dFIXEDMEDIA -dPDFFitPage -dFirstPage=1 -dLastPage="$pages" -sOutputFile="$out/doc.pwg" "$manual" \
  2>>"$out/gs.log"
$gs_batch -sDEVICE=jpeg -dJPEGQ=90 -r300 -g2479x3508 -sOutputFile="$out/photo.jpg" -c \
  "<</ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 595 842] /Extend [true true]
     /Function <</FunctionType 2 /Domain [0 1] /C0 [0.9 0.2 0.1] /C1 [0.1 0.3 0.9] /N 1>> >> shfill
   0 1 40 { dup 14 mul 60 add 20 moveto 0.5 setgray 0 800 rlineto 2 setlinewidth stroke pop } for
   showpage" 2>>"$out/gs.log"

# ---- CUPS route: cupsfilter with CUPS's filters and the build's zqcupsfilter ----------------
serverbin="$out/serverbin"
mkdir -p "$serverbin/filter"
for f in /usr/lib/cups/filter/*; do
  [ "$(basename "$f")" = zqcupsfilter ] || ln -s "$f" "$serverbin/filter/"
done
ln -s "$filter" "$serverbin/filter/zqcupsfilter"
printf 'ServerBin %s\nDataDir /usr/share/cups\n' "$serverbin" >"$out/cups-files.conf"
cups_cmd() {  # document mime-type
  echo "TMPDIR=$out cupsfilter -e -c $out/cups-files.conf -p $ppd -m printer/foo -i $2 $1 2>/dev/null"
}

# ---- Application: a private server with a file: device -------------------------------------
state="$out/state"
device="$state/device"  # a file: device lies below the state directory
mkdir -p "$state" "$device"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$app" server -o server-hostname=127.0.0.1 -o server-port="$port" -o state-directory="$state" \
  -o log-level=error >"$out/server.log" 2>&1 &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
socket="$state/$(basename "$app").sock"
for _ in $(seq 1 200); do
  [ -S "$socket" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
"$app" add -d bench -v "file://$device" -m DemoPrinter -o state-directory="$state" >/dev/null
uri="ipp://127.0.0.1:$port/ipp/print/bench"
cat >"$out/print.test" <<'EOF'
{
 NAME "Print-Job"
 OPERATION Print-Job
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR naturalLanguage attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR name requesting-user-name bench
 ATTR mimeMediaType document-format $format
 FILE $filename
 STATUS successful-ok
}
{
 NAME "Wait for the end of the job"
 OPERATION Get-Job-Attributes
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR naturalLanguage attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR integer job-id $job-id
 STATUS successful-ok
 DELAY "0,0.02"
 EXPECT job-state WITH-VALUE 9 REPEAT-NO-MATCH REPEAT-LIMIT 3000
}
EOF
# The job, then its printer job from the device (taken away, so that the device stays empty).
app_cmd() {  # document mime-type
  echo "ipptool -q -d format=$2 -f $1 $uri $out/print.test && for f in $device/*; do cat \"\$f\"; rm -f \"\$f\"; done"
}

# One plain run of each route first: it must work and give every page.
for doc in "doc.pdf application/pdf" "photo.jpg image/jpeg" "doc.pwg image/pwg-raster"; do
  set -- $doc
  for route in app cups; do
    cmd=$(${route}_cmd "$out/$1" "$2")
    if ! eval "$cmd" >"$out/$route-$1.job"; then
      echo "the $route route failed on $1" >&2
      exit 1
    fi
    printf '%-5s %-10s %9d bytes, %d pages\n' "$route" "$1" "$(wc -c <"$out/$route-$1.job")" \
      "$(grep -a -o PwgRaster "$out/$route-$1.job" | wc -l)"
  done
done

echo "== $pages pages of $manual, one photo page: $runs rounds after $warmup warm-up"
python3 "$here/round_timer.py" "$warmup" "$runs" \
  "app-pdf=$(app_cmd "$out/doc.pdf" application/pdf)" \
  "cups-pdf=$(cups_cmd "$out/doc.pdf" application/pdf)" \
  "app-jpeg=$(app_cmd "$out/photo.jpg" image/jpeg)" \
  "cups-jpeg=$(cups_cmd "$out/photo.jpg" image/jpeg)" \
  "app-pwg=$(app_cmd "$out/doc.pwg" image/pwg-raster)" \
  "cups-pwg=$(cups_cmd "$out/doc.pwg" image/pwg-raster)" \
  >"$out/times.txt"

field() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$out/times.txt"; }
summary="$out/summary.txt"
{
  echo "Printer application against the CUPS route, $runs rounds, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "median wall seconds from submission to the end of the printer job, and app / CUPS"
  printf "%-9s %10s %10s %8s\n" document app cups "app/cups"
  for doc in pdf jpeg pwg; do
    a=$(field "app-$doc" 2); c=$(field "cups-$doc" 2)
    printf "%-9s %10s %10s %8s\n" "$doc" "$a" "$c" "$(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.2f", a / c }')"
  done
  echo "app: Print-Job to the job completed and its file read from the file: device (ipptool"
  echo "polls every 20 ms); cups: cupsfilter with the PPD (JPEG and PWG Raster through CUPS's own"
  echo "filters to PDF first). The runs' wall times: $out/times.txt"
} | tee "$summary"
