#!/usr/bin/env bash
# Makes a 24-megapixel photo-like picture (6000x4000: sky, sun, grass, a fence of one-pixel
# posts and a line of text) with ImageMagick, opens it in the main window under a virtual X
# server, fits it to the window and takes a screenshot. Usage: scripts/screenshot-fit.sh [output.png]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${BUILD_DIR:-$top/build}
out=$(realpath -m "${1:-$dir/screenshot-fit.png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
font=$(fc-match -f '%{file}' 'Liberation Sans:bold')
posts=$(for x in $(seq 600 12 2400); do printf 'line %d,2300 %d,3300 ' "$x" "$x"; done)
convert -size 6000x2400 gradient:'#4a7fd8-#cfe3f5' \
  \( -size 1500x400 plasma:green-yellow -blur 0x1 -resize '6000x1600!' \) -append \
  -fill '#fff2a0' -draw 'circle 4300,900 4300,1300' \
  -fill none -stroke '#402010' -strokewidth 1 -draw "$posts" \
  -stroke none -fill '#203010' -font "$font" -pointsize 400 -draw "text 600,3800 'Parvalo 6000x4000'" \
  -quality 92 "$work/photo.jpg"
"$top/scripts/screenshot.sh" "$out" --fit "$work/photo.jpg"
