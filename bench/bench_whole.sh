#!/usr/bin/env bash
# The whole process against the script a Python user writes, side by side in one run:
# `parvalo-batch threshold --thresholds 64,128,192 IN OUT.png` on one photo, JPEG to PNG and
# PNG to PNG, against bench/opencv_threshold.py (cv2.imread, the luminosity in NumPy,
# cv2.LUT with the bands' colours, cv2.imwrite) under /usr/bin/python3 with Debian's
# python3-opencv. Ours is timed as a whole process, start to exit; the script from before
# its read to after its write, without the interpreter's start and the imports. The runs
# take turns, so that the machine's other work falls on both alike. The photo is the one
# bench_folder_photos makes (our JPEG writer); the PNG input is that photo as Pillow writes
# it at its defaults, a PNG neither side wrote. Checks that both wrote the same pixels, and
# ends with one run of ours with --timings: where its time goes.
# Run from the repository's top folder after a build with the benchmarks:
#     bench/bench_whole.sh [RUNS [WIDTH HEIGHT [BUILD_DIR]]]
# RUNS (default 7) of each, on a WIDTH x HEIGHT photo (default 6000 x 4000, 24 MP).
set -euo pipefail
runs=${1:-7} w=${2:-6000} h=${3:-4000} build=${4:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
batch=$(realpath "$build/batch/parvalo-batch")
python=/usr/bin/python3
thresholds=64,128,192
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/bench_folder_photos" "$work" 1 "$w" "$h"
mv "$work/photo-0000.jpg" "$work/photo.jpg"
"$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' "$work/photo.jpg" "$work/photo.png"
echo "one ${w}x$h photo: $(du -k "$work/photo.jpg" | cut -f1) kB of JPEG, $(du -k "$work/photo.png" | cut -f1) kB of PNG (Pillow); $(nproc) cores, $runs runs each"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Seconds since the epoch, to the microsecond.
now() { echo "${EPOCHREALTIME/,/.}"; }

for kind in jpg png; do
  for ((r = 0; r < runs; ++r)); do
    start=$(now)
    "$batch" threshold --thresholds "$thresholds" "$work/photo.$kind" "$work/ours-$kind.png" > /dev/null
    end=$(now)
    echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }' >> "$work/ours.$kind"
    "$python" "$here/opencv_threshold.py" "$thresholds" "$work/photo.$kind" "$work/opencv-$kind.png" >> "$work/opencv.$kind"
  done
  "$python" -c '
import sys, cv2, numpy as np
a, b = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR), cv2.imread(sys.argv[2], cv2.IMREAD_COLOR)
sys.exit(0 if a is not None and b is not None and np.array_equal(a, b) else 1)' "$work/ours-$kind.png" "$work/opencv-$kind.png" ||
    echo "$kind: ours and OpenCV wrote different pixels" >&2
done

# median FILE, best FILE: of the seconds in FILE.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { sort -n "$1" | head -1; }

printf '\n%-14s %28s %34s %9s\n' "threshold" "parvalo-batch (process) s" "OpenCV script (read..write) s" "OpenCV/ours"
printf '%-14s %13s %14s %16s %17s %9s\n' "" median best median best "(median)"
for kind in jpg png; do
  om=$(median "$work/ours.$kind") ob=$(best "$work/ours.$kind")
  cm=$(median "$work/opencv.$kind") cb=$(best "$work/opencv.$kind")
  printf '%-14s %13.3f %14.3f %16.3f %17.3f %9.2f\n' "${kind^^} to PNG" "$om" "$ob" "$cm" "$cb" "$(echo "$cm $om" | awk '{ print $1 / $2 }')"
done
echo "goal: OpenCV/ours at least 2.5"
for kind in jpg png; do
  echo "written: ours $(du -k "$work/ours-$kind.png" | cut -f1) kB, OpenCV $(du -k "$work/opencv-$kind.png" | cut -f1) kB ($kind input)"
done
for kind in jpg png; do
  echo "parvalo-batch --timings, ${kind^^} to PNG:"
  "$batch" threshold --timings --thresholds "$thresholds" "$work/photo.$kind" "$work/ours-$kind.png" 2>&1 > /dev/null | sed 's/^/  /'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
