#!/usr/bin/env bash
# Writes the icon fixtures with ImageMagick 6 (convert) and icoutils (icotool).
# The readers' tests check pixels at points named in tests/platform/test_icon.cpp.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 16 and 32 pixel 32-bit entries: a red square on transparent, a half-transparent blue band.
convert -size 32x32 xc:none -fill red -draw "rectangle 8,8 23,23" \
    -fill "rgba(0,0,255,0.5)" -draw "rectangle 0,28 31,31" "$tmp/sizes.png"
convert "$tmp/sizes.png" -define icon:auto-resize=16,32 sizes.ico

# A PNG-compressed 256 pixel entry (green disc on transparent) beside a 16 pixel DIB.
convert -size 256x256 xc:none -fill "#00ff00" -draw "circle 128,128 128,40" "$tmp/disc.png"
convert "$tmp/disc.png" -define icon:auto-resize=256,16 png256.ico

# Paletted entries: 1 bit (two colours), 4 bits (three colours), 8 bits (40 colours).
convert -size 16x16 xc:red -fill blue -draw "rectangle 4,4 11,11" -type palette depth1.ico
convert -size 16x16 xc:white -fill red -draw "rectangle 4,4 11,11" \
    -fill blue -draw "rectangle 0,0 3,3" -type palette depth4.ico
convert -size 24x24 gradient:red-blue -fill yellow -draw "rectangle 6,6 17,17" \
    -type palette -colors 40 depth8.ico

# 24 bits with a transparent 4x4 top-left corner, so the AND mask decides.
convert -size 16x16 xc:"#336699" -fill "#ffcc00" -draw "rectangle 4,4 11,11" \
    \( +clone -alpha extract -fill black -draw "rectangle 0,0 3,3" \) \
    -alpha off -compose copy_opacity -composite "$tmp/depth24.png"
icotool -c -b 24 -o depth24.ico "$tmp/depth24.png"

# Two 32 pixel entries: a 4-bit green one first, then a 32-bit magenta one, which has
# more colours and so is the one shown.
convert -size 32x32 xc:green -fill white -draw "rectangle 0,0 3,3" -fill blue -draw "point 5,5" "$tmp/green4.png"
convert -size 32x32 xc:magenta -alpha set -fill "rgba(255,255,255,0.5)" -draw "point 0,0" "$tmp/magenta32.png"
convert \( "$tmp/green4.png" -type palette \) "$tmp/magenta32.png" colours.ico

# ImageMagick's own rendering of the entry each icon shows, flattened on white: what
# drawing the icon on a fresh bitmap must give.
for f in sizes:1 png256:0 depth1:0 depth4:0 depth8:0 depth24:0 colours:1; do
    name=${f%%:*} index=${f##*:}
    convert "$name.ico[$index]" -background white -flatten -alpha off -define png:exclude-chunk=date,time "PNG24:$name.expected.png"
done
