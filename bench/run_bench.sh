#!/usr/bin/env bash
# Benchmarks pwgfilter against a libcups-based converter (bench/peer) and cat, whole
# process, input from a file, output to /dev/null:
#
#   bench/run_bench.sh [--runs N] [--warmup N] [--only PATTERN] [--no-micro] [--profile]
#                      [--rounds N]
#
#   --runs N       timed runs per command (default 10)
#   --warmup N     untimed runs before them (default 3)
#   --only PAT     run only the cases whose name matches the grep pattern PAT
#   --no-micro     skip the Google Benchmark micro-benchmarks (encoder_bench)
#   --profile      also profile the filter on the real pages (perf, else valgrind)
#   --rounds N     rounds of the filter/cat ratios in turns (default 20; 0 skips them)
#
# Builds build/bench (Release), makes the pages (bench/pages), runs every case with
# hyperfine and prints times (medians), ratios and the filter's peak memory. Results (JSON,
# markdown, the summary) go to build/bench/results/. It is a benchmark, not a test: nothing
# in CI runs it. Installs the Debian packages it needs when they are missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/bench"
runs=10
warmup=3
only=""
micro=1
profile=0
rounds=20
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --no-micro) micro=0; shift ;;
    --profile) profile=1; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--warmup N] [--only PATTERN] [--no-micro] [--profile] [--rounds N]" >&2; exit 2 ;;
  esac
done

# ---- Packages -------------------------------------------------------------------------------
packages=(cmake g++ make libbenchmark-dev libcups2-dev ghostscript libtasn1-doc hyperfine jq time)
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

# ---- Build and pages ----------------------------------------------------------------------
echo "== build $build (Release)"
cmake -S "$root" -B "$build" -DZQ_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target pwg_peer make_page peak_rss read_floor >/dev/null
if ! cmake --build "$build" -j "$jobs" --target pwgfilter_bench >"$build/build-filter.log" 2>&1; then
  echo "pwgfilter_bench does not build (see $build/build-filter.log): only the peer and cat are timed" >&2
fi
if [ "$micro" -eq 1 ] && ! cmake --build "$build" -j "$jobs" --target encoder_bench >"$build/build-micro.log" 2>&1; then
  echo "encoder_bench does not build (see $build/build-micro.log): micro-benchmarks skipped" >&2
  micro=0
fi
bin="$build/bench"
pages="$build/pages"
"$here/pages" "$pages" "$bin/make_page" >/dev/null

filter="$bin/pwgfilter_bench"
peer="$bin/pwg_peer"
rcdir="$bin/benchroot/rc"
paperinfo="$bin/benchroot/paperinfo"
stamp=$(date +%Y%m%d-%H%M%S)
out="$build/results/$stamp"
mkdir -p "$out"

if [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then
  memtool=(/usr/bin/time -v)
else
  memtool=("$bin/peak_rss")
fi

# One A4 page of RGB raster: what the filter must hold at least.
raster_kib=$(( 2479 * 3508 * 3 / 1024 ))
mem_slack_mib=4

# ---- Cases --------------------------------------------------------------------------------
# name | input file(s) | settings variant | peer arguments | copies of the input for cat | goals
#   goals: p = filter/peer <= 1/3, c = filter/cat <= 1.15 (real pages), n = filter/cat <= 1.5
#   (noise pages, where the encoder's work is the point)
cases=(
  "real4-colour|real4.ppm|colour||1|pc"
  "real4-gray|real4.ppm|gray|-gray|1|pc"
  "real4-colour-skip|real4.ppm|colour_skip||1|"
  "real4-gray-skip|real4.ppm|gray_skip|-gray|1|"
  "real4-colour-copies3|real4.ppm|colour_copies3|-copies 3|3|"
  "real4-gray-copies3|real4.ppm|gray_copies3|-gray -copies 3|3|"
  "photo-colour|photo.ppm|colour||1|"
  "photo-gray|photo.ppm|gray|-gray|1|"
  "random-colour|random.ppm|colour||1|pn"
  "random-gray|random.ppm|gray|-gray|1|pn"
  "blank-colour|blank.ppm|colour||1|"
  "blank-gray|blank.ppm|gray|-gray|1|"
  "blank-colour-skip|blank.ppm|colour_skip||1|"
  "blank-gray-skip|blank.ppm|gray_skip|-gray|1|"
)

median_ms() {  # json name: median wall time
  jq -r --arg n "$2" '.results[] | select(.command == $n) | .median * 1000' "$1"
}
cpu_ms() {  # json name: mean user + system time (less disturbed by other load than wall time)
  jq -r --arg n "$2" '.results[] | select(.command == $n) | (.user + .system) * 1000' "$1"
}
ratio() {  # a b
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'
}
fmt_ms() {  # value
  if [ "$1" = "-" ]; then echo "-"; else awk -v v="$1" 'BEGIN { printf "%.1f", v }'; fi
}
mark() {  # value limit
  awk -v v="$1" -v l="$2" 'BEGIN { if (v == "-") print "?"; else if (v + 0 <= l + 0) print "ok"; else print "MISS" }'
}

summary="$out/summary.txt"
{
  echo "pwgfilter benchmark $stamp on $(nproc) cores ($(uname -r)), medians of $runs runs after $warmup warm-up runs"
  echo "times: median wall ms / mean cpu (user+sys) ms; ratios: of wall times / of cpu times"
  printf "%-21s %12s %12s %11s %11s %11s %12s %11s  %s\n" case "filter" "peer" "cat" \
    filter/peer filter/cat "out KB f/p" "peak MB f/p" goals
} | tee "$summary"

for c in "${cases[@]}"; do
  IFS='|' read -r name input rc peerargs catcopies goals <<<"$c"
  if [ -n "$only" ] && ! grep -q -- "$only" <<<"$name"; then continue; fi
  in="$pages/$input"
  fcmd="$filter -pi $paperinfo -rc $rcdir/$rc.rc $in"
  pcmd="$peer $peerargs $in"
  ccmd="cat"
  for ((i = 0; i < catcopies; i++)); do ccmd="$ccmd $in"; done

  # One plain run of each program first: exit status, output size, peak memory.
  fok=1
  frc=0
  fout=$("${memtool[@]}" $fcmd 2>"$out/$name.filter.err" | wc -c) || frc=$?
  if [ "$frc" -ne 0 ] || grep -q '^ERROR' "$out/$name.filter.err"; then
    fok=0
    echo "   $name: filter failed (status $frc): $(grep -v -e '^	' -e '^Command' "$out/$name.filter.err" | head -3 | tr '\n' ' ')" >&2
  fi
  fpeak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$out/$name.filter.err")
  fpeak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out/$name.filter.err")
  pout=$("${memtool[@]}" $pcmd 2>"$out/$name.peer.err" | wc -c)
  ppeak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$out/$name.peer.err")

  cmds=()
  [ "$fok" -eq 1 ] && cmds+=(-n filter "$fcmd")
  cmds+=(-n peer "$pcmd" -n cat "$ccmd")
  hyperfine -N --style none --warmup "$warmup" --runs "$runs" --output null \
    --export-json "$out/$name.json" --export-markdown "$out/$name.md" "${cmds[@]}" \
    >"$out/$name.hyperfine.txt" 2>&1

  fms="-"
  fcpu="-"
  if [ "$fok" -eq 1 ]; then
    fms=$(median_ms "$out/$name.json" filter)
    fcpu=$(cpu_ms "$out/$name.json" filter)
  fi
  pms=$(median_ms "$out/$name.json" peer)
  pcpu=$(cpu_ms "$out/$name.json" peer)
  cms=$(median_ms "$out/$name.json" cat)
  ccpu=$(cpu_ms "$out/$name.json" cat)
  rp=$(ratio "$fms" "$pms")
  rc_=$(ratio "$fms" "$cms")
  g=""
  [[ "$goals" == *p* ]] && g="$g peer<=1/3:$(mark "$rp" 0.3334)"
  [[ "$goals" == *c* ]] && g="$g cat<=1.15:$(mark "$rc_" 1.15)"
  [[ "$goals" == *n* ]] && g="$g cat<=1.5:$(mark "$rc_" 1.5)"
  if [ -n "$fpeak_kib" ] && [ "$fok" -eq 1 ]; then
    over=$(( (fpeak_kib - raster_kib) / 1024 ))
    g="$g mem:+${over}MB:$([ $over -le $mem_slack_mib ] && echo ok || echo MISS)"
  fi
  printf "%-21s %12s %12s %11s %11s %11s %12s %11s %s\n" "$name" \
    "$(fmt_ms "$fms")/$(fmt_ms "$fcpu")" "$(fmt_ms "$pms")/$(fmt_ms "$pcpu")" "$(fmt_ms "$cms")/$(fmt_ms "$ccpu")" \
    "$rp/$(ratio "$fcpu" "$pcpu")" "$rc_/$(ratio "$fcpu" "$ccpu")" "$((fout / 1024))/$((pout / 1024))" \
    "${fpeak:--}/${ppeak:--}" "$g" | tee -a "$summary"
done

{
  echo
  echo "Goals, judged on wall times: filter/peer <= 1/3 (real and random"
  echo "pages, colour and gray), filter/cat <= 1.15 on the real pages and <= 1.5 on the random page,"
  echo "peak memory at most one"
  echo "page of raster ($((raster_kib / 1024)) MB) + ${mem_slack_mib} MB. cat reads the input as many times as there are copies."
  echo "Figures quoted by the issue for the real pages: libcups converter 107 ms colour, 125 ms gray;"
  echo "cat 16 ms. The peer here is a different build of the same idea: compare the ratios, and the"
  echo "filter's absolute times with 107/3 = 36 ms, 125/3 = 42 ms and 2 x 16 = 32 ms."
  echo "Per-case JSON and markdown: $out"
} | tee -a "$summary"

# ---- Ratios to cat, in turns -------------------------------------------------------------
# The filter (reading ahead or not), the floor (read_floor: the file read in the filter's
# pieces, every byte looked at once) and cat take turns on the same file, so that the load
# of a shared machine falls on all alike; the ratios are taken per round, then their median
# and spread. Processor time (user + system) is less disturbed by other load than wall time.
if [ "$rounds" -gt 0 ] && [ -x "$filter" ]; then
  echo
  echo "== pwgfilter / cat in turns ($rounds rounds after 3): median ratio (lowest-highest)"
  for input in real4 random; do
    ratio_cases=("$input-floor=$bin/read_floor $pages/$input.ppm")
    for rc in colour gray; do
      for ahead in 0 1; do
        ratio_cases+=("$input-$rc-ahead$ahead=ZQ_READ_AHEAD=$ahead $filter -pi $paperinfo -rc $rcdir/$rc.rc $pages/$input.ppm")
      done
    done
    python3 "$here/cat_ratio.py" 3 "$rounds" "${ratio_cases[@]}" -- cat "$pages/$input.ppm"
  done | tee "$out/cat_ratios.txt"
  echo "Goals: filter/cat <= 1.15 on the real pages, <= 1.5 on the random page. ahead1: the next"
  echo "piece read by a helper thread (only with ZQ_READ_AHEAD=1), ahead0: read in turn (the"
  echo "default)."
fi

# ---- Micro-benchmarks ---------------------------------------------------------------------
if [ "$micro" -eq 1 ]; then
  echo
  echo "== encoder_bench"
  ZQ_BENCH_PAGES="$pages" "$bin/encoder_bench" --benchmark_min_time=0.3 \
    --benchmark_out="$out/encoder_bench.json" --benchmark_out_format=json | tee "$out/encoder_bench.txt"
fi

# ---- Profile ------------------------------------------------------------------------------
if [ "$profile" -eq 1 ]; then
  for rc in colour gray; do
    cmd=("$filter" -pi "$paperinfo" -rc "$rcdir/$rc.rc" "$pages/real4.ppm")
    echo
    echo "== profile: real4 $rc"
    if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
      perf stat -e task-clock,page-faults,context-switches -- "${cmd[@]}" >/dev/null 2>"$out/perf-stat-$rc.txt" || true
      grep -v '^$' "$out/perf-stat-$rc.txt" | grep -v '^INFO' || true
      perf record -q -F 2000 -g -o "$out/perf-$rc.data" -- "${cmd[@]}" >/dev/null 2>/dev/null || true
      perf report -i "$out/perf-$rc.data" --no-children --stdio 2>/dev/null |
        grep -E '^ +[0-9]+\.[0-9]+%' | head -15 || true
    elif command -v valgrind >/dev/null; then
      valgrind --tool=callgrind --callgrind-out-file="$out/callgrind-$rc.out" "${cmd[@]}" >/dev/null 2>/dev/null || true
      callgrind_annotate "$out/callgrind-$rc.out" 2>/dev/null | head -30 || true
    else
      echo "neither perf (linux-perf) nor valgrind is installed: no profile"
    fi
  done
fi
