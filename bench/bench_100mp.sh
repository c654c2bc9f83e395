#!/usr/bin/env bash
# A 100-megapixel JPEG end to end through parvalo-batch: open (and write as BMP), the
# histogram of every channel, a banding run, a clustering run of 10 clusters, saves as GIF
# and as JPEG. Prints the wall time and the peak resident memory of each step; every step is
# one run of the program, so each includes opening the file (the first line is that alone,
# writing the bitmap as it streams). Run from the repository's top folder after a build:
#     bench/bench_100mp.sh [build/batch/parvalo-batch]
set -euo pipefail
batch=${1:-build/batch/parvalo-batch}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w=12000 h=8334 # 100 MP
python3 - "$work/in.ppm" "$w" "$h" <<'PY'
import sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, 'wb') as f:
    f.write(b'P6 %d %d 255\n' % (w, h))
    row = bytearray()
    for x in range(w):
        row += bytes(((x * 7) & 255, (x // 47) & 255, (x * 3 // 5) & 255))
    for y in range(h):
        f.write(row[(y % 97) * 3:] + row[:(y % 97) * 3])
PY
cjpeg -quality 90 "$work/in.ppm" > "$work/in.jpg"
rm "$work/in.ppm"
printf '%-28s %9s %12s\n' step seconds "peak MB"
step() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/t" "$batch" "$@" > /dev/null
  read -r secs kb < "$work/t"
  printf '%-28s %9s %12d\n' "$name" "$secs" $((kb / 1024))
}
step "open (+ write BMP)" convert "$work/in.jpg" "$work/out.bmp"
for c in luminosity red green blue; do step "histogram $c" histogram --channel "$c" "$work/in.jpg"; done
step "banding (3 thresholds)" threshold --thresholds 64,128,192 "$work/in.jpg" "$work/band.bmp"
step "clustering, 10 clusters" cluster --clusters 10 --seed-time 1 --max-passes 10 "$work/in.jpg" "$work/clust.bmp"
step "save as GIF" convert "$work/in.jpg" "$work/out.gif"
step "save as JPEG" convert "$work/in.jpg" "$work/out.jpg"
echo "24-bit image: $((w * h * 3 / 1024 / 1024)) MB"
