#!/usr/bin/env bash
# Installs those of the Debian packages named as arguments that are not installed yet, with
# apt-get (through sudo when not run as root). Used by the scripts that build and run the
# project on a fresh machine.
#
#   bash packaging/apt_need.sh cmake g++ ghostscript ...
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    # A plain Debian install has no sudo.
    echo "installing these packages needs root: run this command as root (su -)" >&2
    exit 1
  fi
  SUDO=sudo
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
