#!/usr/bin/env bash
# Makes the BMP fixtures of this folder with ImageMagick (convert), and beside each
# NAME.bmp a NAME.ppm holding the pixels ImageMagick itself reads from it, which the
# tests compare with ours. Run from anywhere; it rewrites the files here.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
command -v convert >/dev/null || { echo "needs ImageMagick's convert" >&2; exit 1; }

# A 9 x 5 picture (odd width, so rows are padded) in N colours: pixel (x, y) takes
# colour (x + 2y) mod N from the table below, which holds full and zero intensities
# as well as values between.
colours=(
  "255 0 0" "0 255 0" "0 0 255" "255 255 255" "0 0 0"
  "128 64 32" "255 128 0" "31 200 77" "90 90 90" "200 10 180"
  "12 34 56" "250 250 5" "66 6 166" "140 220 240" "3 130 9"
  "177 77 0" "240 200 160" "1 2 3" "99 199 149" "222 111 55"
)
source_image() { # N OUT.ppm
  local n=$1 out=$2 x y
  {
    printf 'P3\n9 5\n255\n'
    for ((y = 0; y < 5; y++)); do
      for ((x = 0; x < 9; x++)); do printf '%s  ' "${colours[$(((x + 2 * y) % n))]}"; done
      printf '\n'
    done
  } >"$out"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source_image 20 "$tmp/c20.ppm"
source_image 12 "$tmp/c12.ppm"
# Two colours that are neither black nor white, so the palette must be used.
printf 'P3\n9 5\n255\n' >"$tmp/c2.ppm"
for ((i = 0; i < 45; i++)); do
  if (((i * 7) % 3)); then printf '200 30 40 '; else printf '10 20 120 '; fi
done >>"$tmp/c2.ppm"
# A half-transparent copy for the formats with an alpha channel.
convert "$tmp/c20.ppm" -alpha set -channel A -evaluate set 50% +channel "$tmp/c20a.png"

make() { # NAME SOURCE OPTIONS...
  local name=$1 src=$2
  shift 2
  convert "$tmp/$src" "$@"
  convert "$name.bmp" -alpha off -depth 8 "$name.ppm"
}
# OS/2 1.x core header (12 bytes).
make core-1 c2.ppm -type Palette bmp2:core-1.bmp
make core-4 c12.ppm -type Palette bmp2:core-4.bmp
make core-8 c20.ppm -type Palette bmp2:core-8.bmp
make core-24 c20.ppm -type TrueColor bmp2:core-24.bmp
# Windows 40-byte header; the paletted ones carry tables shorter than 2^bits.
make info-1 c2.ppm -type Palette bmp3:info-1.bmp
make info-4 c12.ppm -type Palette bmp3:info-4.bmp
make info-8 c20.ppm -type Palette -compress None bmp3:info-8.bmp
make info-24 c20.ppm -type TrueColor bmp3:info-24.bmp
make info-rle8 c20.ppm -type Palette -compress RLE bmp3:info-rle8.bmp
# Windows 124-byte header, with bit-field masks for 16 and 32 bits.
make v5-24 c20.ppm -type TrueColor bmp:v5-24.bmp
make v5-rle8 c20.ppm -type Palette -compress RLE bmp:v5-rle8.bmp
make v5-565 c20.ppm -define bmp:subtype=RGB565 bmp:v5-565.bmp
make v5-555 c20.ppm -define bmp:subtype=RGB555 bmp:v5-555.bmp
make v5-1555 c20a.png -define bmp:subtype=ARGB1555 bmp:v5-1555.bmp
make v5-4444 c20a.png -define bmp:subtype=ARGB4444 bmp:v5-4444.bmp
make v5-32 c20a.png -type TrueColorAlpha bmp:v5-32.bmp
