#!/usr/bin/env bash
# A folder of photos through `parvalo-batch threshold` with three thresholds, JPEG to PNG:
# one call for the whole folder (--out-dir) at every -j from 1 to the cores and without -j,
# against xargs -P running one call a photo as the README shows it, and against GNU parallel
# running, with as many jobs as cores, the OpenCV script a Python user writes for one photo
# (bench/opencv_threshold.py; its PNG files hold the same pixels in other bytes). Every run is made
# ROUNDS times (default 3), the runs of a round one after the other, so that other work on
# the machine falls on all of them alike; the best round counts. Prints for each run the
# wall time, the photos a second, the processor time (user + system), and the peak memory:
# the most the run's processes held at once (sampled every 0.1 s, all of them together) and
# the most one process held (/usr/bin/time -v). Checks that every run wrote the same files.
# Run from the repository's top folder after a build:
#     bench/bench_folder.sh [N [WIDTH HEIGHT [BUILD_DIR]]]
# N photos (default 200) of WIDTH x HEIGHT (default 4000 x 3000, 12 MP); JOBS="1 4 15"
# picks the -j values to run instead of all.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
n=${1:-200} w=${2:-4000} h=${3:-3000} build=${4:-build}
batch=$(realpath "$build/batch/parvalo-batch")
cores=$(nproc)
rounds=${ROUNDS:-3}
jobs=${JOBS:-$(seq 1 "$cores")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/bench_folder_photos" "$work/in" "$n" "$w" "$h"
echo "$n photos of ${w}x$h ($(du -sm "$work/in" | cut -f1) MB of JPEG, $((w * h * 3 / 1024 / 1024)) MB each as 24-bit pixels), $cores cores, best of $rounds rounds"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The resident memory of PID and every process below it, in kB.
tree_rss() {
  ps -e -o pid=,ppid=,rss= | awk -v root="$1" '
    { parent[$1] = $2; rss[$1] = $3 }
    END {
      for (p in parent) {
        q = p
        while (q != "" && q != root && q > 1) q = parent[q]
        if (q == root) total += rss[p]
      }
      print total + 0
    }'
}

# One call a photo: bash one-call.sh BATCH IN OUT ARGS...
cat > "$work/one-call.sh" << 'SH'
batch=$1 in=$2 out=$3
shift 3
find "$in" -name '*.jpg' -print0 |
  xargs -0 -P "$(nproc)" -I{} sh -c 'b=$1 o=$2 f=$3; shift 3; exec "$b" "$@" "$f" "$o/$(basename "$f" .jpg).png"' _ "$batch" "$out" {} "$@"
SH

cmd=(threshold --thresholds 64,128,192)
names=() commands=()
for j in $jobs; do
  names+=("--out-dir, -j $j")
  commands+=("$batch ${cmd[*]} --out-dir $work/out --format png -j $j $work/in/*.jpg")
done
names+=("--out-dir, default -j" "xargs -P $cores, one call a photo" "xargs -P $cores, --threads 1")
commands+=("$batch ${cmd[*]} --out-dir $work/out --format png $work/in/*.jpg"
  "bash $work/one-call.sh $batch $work/in $work/out ${cmd[*]}"
  "bash $work/one-call.sh $batch $work/in $work/out ${cmd[*]} --threads 1")
# The peer writes other bytes: its files are not compared with ours.
peer=-1
if command -v parallel > /dev/null; then
  peer=${#commands[@]}
  names+=("GNU parallel -j $cores, OpenCV script")
  commands+=("parallel --will-cite -j $cores /usr/bin/python3 $top/bench/opencv_threshold.py 64,128,192 {} $work/out/{/.}.png ::: $work/in/*.jpg")
fi

# run I: runs command I into an empty $work/out and keeps "wall cpu peak one" in $work/r.I.
run() {
  local i=$1 peak=0 now
  rm -rf "$work/out"
  mkdir "$work/out"
  # shellcheck disable=SC2086 # the command is a list of words without blanks in them
  /usr/bin/time -v -o "$work/time" ${commands[$i]} > /dev/null &
  local pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    now=$(tree_rss "$pid")
    ((now > peak)) && peak=$now
    sleep 0.1
  done
  wait "$pid"
  awk -F': ' -v peak="$peak" '
    /Elapsed \(wall clock\)/ { k = split($2, t, ":"); wall = 0; for (i = 1; i <= k; i++) wall = wall * 60 + t[i] }
    /User time/ { cpu += $2 } /System time/ { cpu += $2 }
    /Maximum resident set size/ { one = int($2 / 1024) }
    END { printf "%.2f %.1f %d %d\n", wall, cpu, peak / 1024, one }' "$work/time" >> "$work/r.$i"
  (cd "$work/out" && md5sum -- * | sort -k2) > "$work/sums"
  if ((i == peer)); then
    :
  elif [[ -f $work/first ]]; then
    cmp -s "$work/first" "$work/sums" || echo "${names[$i]}: wrote other files than the first run" >&2
  else
    mv "$work/sums" "$work/first"
  fi
}

for ((r = 0; r < rounds; ++r)); do
  for i in "${!commands[@]}"; do run "$i"; done
done

printf '%-34s %8s %9s %8s %9s %8s %13s\n' run seconds photos/s median "CPU s" "peak MB" "1 process MB"
for i in "${!commands[@]}"; do
  sort -n "$work/r.$i" | awk -v name="${names[$i]}" -v n="$n" '
    { wall[NR] = $1; cpu[NR] = $2; if ($3 > peak) peak = $3; if ($4 > one) one = $4 }
    END { printf "%-34s %8.2f %9.2f %8.2f %9.1f %8d %13d\n", name, wall[1], n / wall[1], wall[int((NR + 1) / 2)], cpu[1], peak, one }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
