#!/usr/bin/env bash
# Takes a screenshot of the main window with a 1600x1200 picture open, both scroll bars
# showing, under a virtual X server. Usage: scripts/screenshot.sh [output.png [ARGS...]]
# where ARGS go to show_main_window (see tests/app/show_main_window.cpp).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${BUILD_DIR:-$top/build}
out=$(realpath -m "${1:-$dir/screenshot.png}")
cmake --build "$dir" --target show_main_window
prog="$dir/tests/app/show_main_window"
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  set -euo pipefail
  fifo=$(mktemp -u); mkfifo "$fifo"
  QT_QPA_PLATFORM=xcb "$1" "${@:3}" > "$fifo" &
  pid=$!
  read -r line < "$fifo"
  rm -f "$fifo"
  import -window root "$2"
  kill "$pid"
  wait "$pid" || true
' _ "$prog" "$out" "${@:2}"
echo "$out"
