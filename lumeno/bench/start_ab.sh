#!/usr/bin/env bash
# The fixed cost of a command-line run on one core, beside C tools that start as fast as a
# program can: `lumeno --help` beside `jhead -V`, and `lumeno --mark` of a small JPEG (64 x 48,
# a 20-pixel mark) beside `djpeg` of the same file, whose work is as small; the start is all
# of either. A second lumeno program, given, runs beside the first in the same runs (an older
# build, to compare).
# Bench-only tools: hyperfine, jhead, libjpeg-turbo-progs, imagemagick
# (scripts/setup-debian.sh --bench installs them).
# Usage: start_ab.sh [lumeno program] [lumeno program to compare]
set -euo pipefail
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
other=${2:+$(realpath "$2")}
dir=${LUMENO_START_AB_DIR:-/dev/shm/lumeno_start_ab}
mkdir -p "$dir/out"
cd "$dir"
[[ -f small.jpg ]] || /usr/bin/convert -size 64x48 plasma:fractal -quality 90 small.jpg
[[ -f logo.png ]] || /usr/bin/convert -size 40x20 xc:black -fill 'rgb(250,230,40)' \
  -draw "roundrectangle 2,2 37,17 4,4" logo.png

mark="--mark logo.png --size 20px --margin 2px --out out --overwrite small.jpg"
names=("lumeno --help" "lumeno --mark")
commands=("$lumeno --help" "$lumeno $mark")
if [[ -n "$other" ]]; then
  names+=("compared --help" "compared --mark")
  commands+=("$other --help" "$other $mark")
fi
names+=("jhead -V" "djpeg small")
commands+=("jhead -V" "djpeg -outfile out/small.ppm small.jpg")

echo "== start-up of a command-line run, one core"
printf '  load average at the start: %s\n' "$(cut -d ' ' -f 1-3 /proc/loadavg)"
csv=$dir/startup.csv
name_options=()
for name in "${names[@]}"; do name_options+=(-n "$name"); done
taskset -c 0 hyperfine -N --style none --warmup 20 --runs 200 --export-csv "$csv" \
  "${name_options[@]}" "${commands[@]}" >/dev/null 2>&1

# The median of a named command, in ms.
median() { awk -F, -v name="$1" '$1 == name { printf "%.2f", $4 * 1000 }' "$csv"; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
for name in "${names[@]}"; do printf '  %-16s %8s ms\n' "$name" "$(median "$name")"; done
echo "  lumeno --help / jhead -V       $(ratio "lumeno --help" "jhead -V")"
echo "  lumeno --mark / djpeg small    $(ratio "lumeno --mark" "djpeg small")"
if [[ -n "$other" ]]; then
  echo "  lumeno / compared, --help      $(ratio "lumeno --help" "compared --help")"
  echo "  lumeno / compared, --mark      $(ratio "lumeno --mark" "compared --mark")"
fi
printf '  load average at the end: %s\n' "$(cut -d ' ' -f 1-3 /proc/loadavg)"
