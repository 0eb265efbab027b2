#!/usr/bin/env bash
# Renders printer-icon.ps into the three PNG sizes PAPPL asks for (48, 128, 512 pixels).
# The PNGs are committed; run this after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128 512; do
  res=$(awk -v s="$size" 'BEGIN { printf "%.4f", s * 72 / 100 }')
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngalpha -r"$res" -g"${size}x${size}" \
     -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile="printer-icon-$size.png" printer-icon.ps
done
