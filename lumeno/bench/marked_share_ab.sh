#!/bin/sh
# Where marking a JPEG by its blocks stops paying: one 6000 x 4000 (24 MP) photo with the
# standard Huffman tables, on one core, files in /dev/shm, marked with a plain 3:2 plate
# (alpha 180, the photo showing through) sized to cover a given share of the photo's blocks.
# For each share it prints, as ratios to the djpeg | cjpeg -quality 90 round trip of the same
# run: lumeno --mark as it chooses its route, and lumeno --mark --reencode (the full decode,
# composition and encode). Where the two columns meet is the share past which lumeno takes
# the full re-encode by itself; above it they are one route.
# Bench-only tools: hyperfine, imagemagick, libjpeg-turbo-progs (scripts/setup-debian.sh --bench).
# Usage: marked_share_ab.sh [path to the lumeno program] [share in percent]...
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
[ $# -gt 0 ] && shift
shares=${*:-2 5 10 15 20 30 50 75 100}
dir=/dev/shm/lumeno_marked_share_ab
mkdir -p "$dir/out"
cd "$dir"
one_core="taskset -c 0"

if [ ! -f photo.jpg ]; then
  /usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
    +noise Gaussian -quality 92 optimised.jpg
  jpegtran -copy all -outfile photo.jpg optimised.jpg
  /usr/bin/convert -size 600x400 xc:'rgb(250,230,40)' plate.png
fi
mark="$lumeno --mark plate.png --no-key --place c --out $dir/out --overwrite"
echo "share  block-route/round-trip  --reencode/round-trip"
for share in $shares; do
  # A 3:2 plate of long side L covers L * L * 2/3 of the 6000 x 4000 pixels.
  side=$(awk -v s="$share" 'BEGIN { printf "%d", 6000 * sqrt(s / 100) }')
  hyperfine --warmup 1 --runs 5 --export-csv "share_$share.csv" \
    -n round-trip "$one_core sh -c 'djpeg photo.jpg | cjpeg -quality 90 > rt.jpg'" \
    -n lumeno "$one_core $mark --size ${side}px photo.jpg" \
    -n reencode "$one_core $mark --size ${side}px --reencode photo.jpg" > "share_$share.log" 2>&1
  awk -F, -v share="$share" 'NR > 1 { mean[NR - 1] = $2 } END {
    printf "%4d %%  %22.2f  %21.2f\n", share, mean[2] / mean[1], mean[3] / mean[1] }' \
    "share_$share.csv"
done
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
