#!/usr/bin/env bash
# The Debian package as dpkg sees it: made with cpack from the build directory into a
# temporary directory, then read with dpkg-deb (contents, modes, owners, links, control
# fields) and unpacked with dpkg-deb -x. Nothing is installed on the machine.
#
#   package_test.sh <build dir> <install root> <install prefix> <source dir> [entries...]
#
# An entry "path|mode|" names a further file (the CUPS filter, a PPD, the printer
# application) that the build made and the package must hold.
set -euo pipefail
build=$1
root=${2%/}
prefix=${3%/}
src=$4
shift 4
optional=("$@")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # condition text, message
  if ! eval "$1"; then
    echo "FAIL: $2"
    fail=1
  fi
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/*.deb)
dpkg-deb -c "$deb" >"$tmp/contents"
dpkg-deb -f "$deb" Depends >"$tmp/depends"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$tmp/conffiles"
dpkg-deb -x "$deb" "$tmp/x"

# path | mode | link target (for links)
inf="$root/DemoPrinter/inf"
expected=(
  "$prefix/bin/pwgfilter|-rwxr-xr-x|"
  "$prefix/bin/zqprintconf|-rwxr-xr-x|"
  "$prefix/bin/zqprintconf_DemoPrinter|lrwxrwxrwx|zqprintconf"
  "$inf/zqDemoPrinterrc|-rw-rw-rw-|"
  "$inf/zqDemoPrinterfunc|-rw-r--r--|"
  "$inf/DemoPrinter.pinf|-rw-r--r--|"
  "$inf/ImagingArea|-rw-r--r--|"
  "$inf/PaperDimension|-rw-r--r--|"
)
for entry in "${optional[@]}"; do expected+=("$entry"); done

for e in "${expected[@]}"; do
  IFS='|' read -r path mode target <<<"$e"
  line=$(awk -v p=".$path" '$6 == p' "$tmp/contents")
  check '[ -n "$line" ]' "$path is not in the package"
  [ -n "$line" ] || continue
  check '[ "$(awk "{ print \$1 }" <<<"$line")" = "$mode" ]' "$path: mode $(awk '{ print $1 }' <<<"$line"), expected $mode"
  if [ -n "$target" ]; then
    check '[ "$(awk "{ print \$8 }" <<<"$line")" = "$target" ]' "$path does not link to $target"
  fi
done

# Everything belongs to root; CUPS refuses filters that others may change, and user lp must
# be able to read every file and enter every directory.
check '! awk "\$2 != \"root/root\"" "$tmp/contents" | grep -q .' "entries not owned by root: $(awk '$2 != "root/root" { print $6 }' "$tmp/contents" | tr '\n' ' ')"
check '! awk "\$1 ~ /^d/ && \$1 != \"drwxr-xr-x\"" "$tmp/contents" | grep -q .' "directories that are not 0755"
writable=$(awk '$1 ~ /^-/ && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w") { print $6 }' "$tmp/contents")
check '[ "$writable" = ".$inf/zqDemoPrinterrc" ]' "files writable by group or others: $writable"
check '! awk "\$1 ~ /^-/ && substr(\$1, 8, 1) != \"r\"" "$tmp/contents" | grep -q .' "files not readable by others"

# The model's files are the bundled ones, byte for byte; the settings file is a conffile, so
# an upgrade never overwrites what zqprintconf_DemoPrinter stored.
for f in zqDemoPrinterrc zqDemoPrinterfunc DemoPrinter.pinf ImagingArea PaperDimension; do
  check 'cmp -s "$tmp/x$inf/$f" "$src/sample/DemoPrinter/inf/$f"' "$f differs from the bundled file"
done
check 'grep -qx "$inf/zqDemoPrinterrc" "$tmp/conffiles"' "the settings file is not a conffile"

# Depends: the tools the filter starts and the libraries the programs link.
depends=$(cat "$tmp/depends")
wanted=(libc6 libstdc++6)
for e in "${optional[@]}"; do
  case "$e" in
    */cups/filter/*) wanted+=(cups ghostscript libcups2) ;;
    */bin/norvane-printer-app*) wanted+=(libpappl1) ;;
    */bin/zqjobview*) wanted+=(libpng16-16) ;;
  esac
done
names=$(sed -e 's/ ([^)]*)//g' -e 's/, */\n/g' <<<"$depends")
for pkg in "${wanted[@]}"; do
  check 'grep -Fqx "$pkg" <<<"$names"' "Depends lacks $pkg: $depends"
done

[ "$fail" -eq 0 ] && echo "package $(basename "$deb"): $(wc -l <"$tmp/contents") entries, Depends: $depends"
exit "$fail"
