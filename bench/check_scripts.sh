#!/usr/bin/env bash
# Checks that every benchmark script runs from a fresh clone: clones the committed HEAD of
# this repository into a temporary directory and runs each bench/*.sh there in its shortest
# form (one timed run, no warm-up, one case or a small document), the way a new developer
# would. Exit status 0 when every script ended with status 0; each script's output goes to
# <temp>/<script>.log, named on failure.
#
#   bash bench/check_scripts.sh [--keep]     # --keep leaves the clone and the logs
#
# It builds the benchmarks in Release in the clone, several minutes on two cores, so it is
# not part of the timed test run; run it after changing anything in bench/ or what the
# scripts build. A new script gets its short arguments in the table below.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
keep=0
[ "${1:-}" = "--keep" ] && keep=1

tmp=$(mktemp -d /tmp/zq-bench-check-XXXXXX)
if [ "$keep" -eq 0 ]; then trap 'rm -rf "$tmp"' EXIT; fi
git clone --quiet --no-hardlinks "$root" "$tmp/clone"
clone="$tmp/clone"

# A one-page PDF for the end-to-end benchmark, so that it does not render a whole manual.
bash "$root/packaging/apt_need.sh" ghostscript git
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -sOutputFile="$tmp/one-page.pdf" \
  -c "/Helvetica findfont 24 scalefont setfont 72 720 moveto (bench check) show showpage"

# script | its shortest arguments
short_args=(
  "run_bench.sh|--runs 2 --warmup 0 --only real4-colour --no-micro --rounds 1"
  "run_e2e_bench.sh|--runs 2 --warmup 0 --pdf $tmp/one-page.pdf"
  "run_app_bench.sh|--runs 1 --warmup 0 --pages 1"
)
args_of() {
  local entry
  for entry in "${short_args[@]}"; do
    if [ "${entry%%|*}" = "$1" ]; then echo "${entry#*|}"; return 0; fi
  done
  return 1
}

fail=0
for script in "$clone"/bench/*.sh; do
  name=$(basename "$script")
  [ "$name" = "check_scripts.sh" ] && continue
  if ! args=$(args_of "$name"); then
    echo "FAIL $name: no short arguments in bench/check_scripts.sh"
    fail=1
    continue
  fi
  start=$(date +%s)
  status=0
  # shellcheck disable=SC2086  # the arguments are words
  (cd "$clone" && bash "bench/$name" $args) >"$tmp/$name.log" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    echo "ok   $name ($(( $(date +%s) - start )) s)"
  else
    echo "FAIL $name: status $status after $(( $(date +%s) - start )) s; last lines of $tmp/$name.log:"
    tail -5 "$tmp/$name.log" | sed 's/^/     /'
    fail=1
    keep=1
    trap - EXIT
  fi
done
[ "$keep" -eq 1 ] && echo "clone and logs kept in $tmp"
exit "$fail"
