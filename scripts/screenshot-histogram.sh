#!/usr/bin/env bash
# Screenshots of the histogram tool window over a picture with three thresholds, before
# and after Apply, under a virtual X server; MODES="suggest statistics" shows the suggested
# thresholds of three bands instead, and the region statistics after applying them; "preview"
# shows the bands previewed in the view before Apply.
# Usage: [MODES="..."] scripts/screenshot-histogram.sh PICTURE [output-directory]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${BUILD_DIR:-$top/build}
picture=$(realpath "$1")
out=$(realpath -m "${2:-$dir}")
mkdir -p "$out"
cmake --build "$dir" --target show_histogram_tool
prog="$dir/tests/histogram/show_histogram_tool"
for mode in ${MODES:-before after}; do
  xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    set -euo pipefail
    fifo=$(mktemp -u); mkfifo "$fifo"
    QT_QPA_PLATFORM=xcb "$1" "$2" "$3" > "$fifo" &
    pid=$!
    read -r line < "$fifo"
    rm -f "$fifo"
    import -window root "$4"
    kill "$pid"
    wait "$pid" || true
  ' _ "$prog" "$picture" "$mode" "$out/histogram-$mode.png"
  echo "$out/histogram-$mode.png"
done
