#!/usr/bin/env bash
# What a command-line run costs where its start weighs most: `lumeno --mark` of a 64 x 48, a
# 1 MP (1200 x 800) and a 24 MP (6000 x 4000) camera JPEG, beside the djpeg | cjpeg -quality 90
# round trip of the same photo, and `lumeno --help` beside `jhead -V`, each a ratio on one core.
# The mark is a fifth of the photo's shorter side, a corner's distance from the edge, as a web
# service or a file manager's action marks one photo a process. A second lumeno program, given,
# runs beside the first in the same runs (an older build, to compare).
# Bench-only tools: hyperfine, jhead, libjpeg-turbo-progs, imagemagick
# (scripts/setup-debian.sh --bench installs them).
# Usage: [COMMAND_SIZES_AB_DIR=folder] [COMMAND_SIZES_AB_CORE=n] command_sizes_ab.sh [lumeno program] [lumeno program to compare]
set -euo pipefail
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
other=${2:+$(realpath "$2")}
dir=${COMMAND_SIZES_AB_DIR:-/dev/shm/lumeno_command_sizes_ab}
mkdir -p "$dir/out"
cd "$dir"
sizes=(64x48 1200x800 6000x4000)
for size in "${sizes[@]}"; do
  # Photo-like, with the standard Huffman tables that cameras write.
  [[ -f "$size.jpg" ]] || /usr/bin/convert -size 600x400 plasma:fractal -resize "$size!" \
    -attenuate 0.3 +noise Gaussian -quality 92 "$size.jpg"
done
[[ -f logo.png ]] || /usr/bin/convert -size 400x200 xc:black -fill 'rgb(250,230,40)' \
  -draw "roundrectangle 10,10 390,190 30,30" logo.png

runs() { case "$1" in 6000x4000) echo 7 ;; *) echo 100 ;; esac; }
csv=$dir/results.csv
: > "$csv"
echo "== one core; load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg)"
measure() {  # measure TITLE RUNS NAME COMMAND [NAME COMMAND]...
  local title=$1 count=$2
  shift 2
  local options=()
  while (($#)); do options+=(-n "$1" "$2"); shift 2; done
  # hyperfine's shell, whose own start it takes off, runs the round trip's pipe.
  taskset -c "${COMMAND_SIZES_AB_CORE:-0}" hyperfine --style none --warmup 3 --runs "$count" --export-csv "$dir/part.csv" "${options[@]}" \
    >/dev/null 2>&1
  awk -F, -v title="$title" 'NR > 1 { print title "," $1 "," $4 }' "$dir/part.csv" >> "$csv"
}
mark="--mark logo.png --size 0.2 --out out --overwrite"
for size in "${sizes[@]}"; do
  commands=("round trip" "djpeg $size.jpg | cjpeg -quality 90 > out/rt.jpg"
            "lumeno --mark" "$lumeno $mark $size.jpg")
  [[ -n "$other" ]] && commands+=("compared --mark" "$other $mark $size.jpg")
  measure "$size" "$(runs "$size")" "${commands[@]}"
done
commands=("jhead -V" "jhead -V" "lumeno --help" "$lumeno --help")
[[ -n "$other" ]] && commands+=("compared --help" "$other --help")
measure help 200 "${commands[@]}"

# Each median (ms) and its ratio to the first command of its group.
awk -F, '$1 != group { group = $1; first = $3 }
  { printf "  %-10s %-16s %9.2f ms  %.2f\n", $1, $2, $3 * 1000, $3 / first }' "$csv"
echo "  load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
