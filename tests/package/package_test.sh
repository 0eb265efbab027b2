#!/usr/bin/env bash
# The Debian package as dpkg sees it: made with cpack from the build directory into a
# temporary directory, then read with dpkg-deb (contents, modes, owners, links, control
# fields) and unpacked with dpkg-deb -x; lintian and systemd-analyze verify judge it where
# they are installed. Nothing is installed on the machine.
#
#   ZQ_VERSION=<version> package_test.sh <build dir> <install root> <install prefix> <source dir> [entries...]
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
# (Each list is taken whole before it is tested: under pipefail a "| grep -q" ends its
# writer early, and the writer's SIGPIPE would decide the check.)
not_root=$(awk '$2 != "root/root" { print $6 }' "$tmp/contents")
check '[ -z "$not_root" ]' "entries not owned by root: $(tr '\n' ' ' <<<"$not_root")"
bad_dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $6 }' "$tmp/contents")
check '[ -z "$bad_dirs" ]' "directories that are not 0755: $bad_dirs"
writable=$(awk '$1 ~ /^-/ && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w") { print $6 }' "$tmp/contents")
check '[ "$writable" = ".$inf/zqDemoPrinterrc" ]' "files writable by group or others: $writable"
unreadable=$(awk '$1 ~ /^-/ && substr($1, 8, 1) != "r" { print $6 }' "$tmp/contents")
check '[ -z "$unreadable" ]' "files not readable by others: $unreadable"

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

# One version: the package's, the changelog's latest entry's, every program's --version and
# the PPDs' *FileVersion.
version=$(dpkg-deb -f "$deb" Version)
check '[ "$version" = "$ZQ_VERSION" ]' "package version $version, the build's is $ZQ_VERSION"
doc="$tmp/x$prefix/share/doc/norvane-printer-driver"
check '[ -s "$doc/copyright" ]' "no copyright file"
check '[ "$(zcat "$doc/changelog.gz" 2>/dev/null | head -1 | sed -n "s/^[^ ]* (\([^)]*\)).*/\1/p")" = "$version" ]' \
  "the changelog's latest entry is not version $version"
for e in "${optional[@]}"; do
  IFS='|' read -r path mode target <<<"$e"
  case "$path" in
    */zqppdgen|*/zqcupsfilter|*/norvane-printer-app)
      out=$("$tmp/x$path" --version 2>&1 || true)
      check 'grep -q "$version" <<<"$out"' "$(basename "$path") --version says \"$out\"" ;;
    *.ppd)
      check 'grep -qx "\*FileVersion: \"$version\"" "$tmp/x$path"' "$path: *FileVersion is not $version"
      check 'grep -q "^\*NickName: \".*zqdriver $version\"" "$tmp/x$path"' "$path: *NickName (lpinfo -m) does not name version $version"
      check 'grep -q "^\*1284DeviceID: \"MFG:Norvane;MDL:[^;]*;CMD:PJL,PWGRASTER;\"" "$tmp/x$path"' "$path has no *1284DeviceID"
      check 'grep -qx "\*cupsCommands: \"none\"" "$tmp/x$path"' "$path declares maintenance commands" ;;
  esac
done

# A manual page for every program (the settings tool's links share its page).
man="$tmp/x$prefix/share/man"
while read -r program; do
  name=$(basename "$program")
  check 'ls "$man"/man?/"$name".?.gz >/dev/null 2>&1' "no manual page for $name"
done < <(find "$tmp/x$prefix/bin" "$tmp/x/usr/lib/cups/filter" -mindepth 1 2>/dev/null)
bad_pages=$(find "$man" -name '*.gz' -type f -exec sh -c 'gzip -t "$1" && zcat "$1" | head -1 | grep -q "^\.TH " || echo "$1"' _ {} \; 2>/dev/null)
check '[ -z "$bad_pages" ]' "manual pages that are not compressed roff: $bad_pages"

# The printer application's service, checked as systemd would load it (the program path
# and the manual page taken from the unpacked package).
if grep -q "/bin/norvane-printer-app|" <<<"${optional[*]}"; then
  unit=$(find "$tmp/x" -name norvane-printer-app.service)
  check '[ -n "$unit" ]' "no norvane-printer-app.service"
  if [ -n "$unit" ]; then
    check 'grep -qx "Restart=on-failure" "$unit"' "the service does not restart on failure"
    check 'grep -q "^After=.*avahi-daemon.service" "$unit"' "the service is not ordered after avahi-daemon"
    check 'grep -q "^ExecStart=$prefix/bin/norvane-printer-app server -o state-directory=/var/lib/norvane-printer-app" "$unit"' \
      "the service does not run the server on /var/lib/norvane-printer-app"
    dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$tmp/control-files"
    for script in postinst prerm postrm; do
      check 'grep -qx "./$script" "$tmp/control-files"' "no $script maintainer script"
      check 'dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" | sh -n' "$script is not a valid shell script"
    done
    if command -v systemd-analyze >/dev/null; then
      mkdir "$tmp/unit"
      sed "s|^ExecStart=$prefix/|ExecStart=$tmp/x$prefix/|" "$unit" >"$tmp/unit/norvane-printer-app.service"
      verified=0
      MANPATH="$man" systemd-analyze verify "$tmp/unit/norvane-printer-app.service" \
        >"$tmp/verify" 2>&1 || verified=$?
      check '[ "$verified" -eq 0 ]' "systemd-analyze verify: $(cat "$tmp/verify")"
      # The sandbox: systemd's own exposure score of the unit stays low: at most 3.0 ("OK";
      # the threshold counts in tenths), where a unit running as root without protections
      # scores 9.6.
      exposure=0
      systemd-analyze security --offline=true --threshold=30 \
        "$tmp/unit/norvane-printer-app.service" >"$tmp/security" 2>&1 || exposure=$?
      check '[ "$exposure" -eq 0 ]' "the service's sandbox: $(tail -1 "$tmp/security")"
    else
      echo "systemd-analyze is not installed: the service file is not verified"
    fi
  fi
fi

# lintian --pedantic: nothing but what the install root under /opt brings (files in /opt,
# the stored settings there as a conffile with mode 0666, as the settings tool leaves it).
# A build without Debian's hardening flags (ZQ_HARDENED off: Debug, no dpkg-buildflags)
# may lack them.
if command -v lintian >/dev/null; then
  lintian --pedantic "$deb" 2>&1 | grep -E "^[EWIP]: " >"$tmp/lintian" || true
  allowed="dir-or-file-in-opt|non-etc-file-marked-as-conffile .*zq[^ ]*rc\b|non-standard-file-perm 0666 != 0644 .*zq[^ ]*rc"
  [ "${ZQ_HARDENED:-ON}" = ON ] || allowed="$allowed|hardening-no-[a-z]*"
  unexpected=$(grep -v -E ": ($allowed)\b" "$tmp/lintian" || true)
  check '[ -z "$unexpected" ]' "lintian: $unexpected"
else
  echo "lintian is not installed: the package is not checked with it"
fi

[ "$fail" -eq 0 ] && echo "package $(basename "$deb"): $(wc -l <"$tmp/contents") entries, Depends: $depends"
exit "$fail"
