#!/bin/sh
# Whole commands side by side, on one 6000 x 4000 (24 MP) JPEG and a folder of 32 of them,
# all files in /dev/shm so that the disk does not take part:
#   1. lumeno --convert JPEG -> BMP against djpeg -bmp: time and peak memory.
#   2. One JPEG marked and written at quality 90 on one core: lumeno --mark against the
#      djpeg | cjpeg -quality 90 round trip, ImageMagick's composite and vips composite2
#      writing the same result (the same 800 x 400 mark, alpha 180, key left out, 120
#      pixels from the bottom right corner). --reencode is that full decode and encode;
#      without it lumeno re-codes only the blocks under the mark, shown beside.
#   3. The folder on one core and on all cores: the speed-up, and the peak memory. Whole
#      files are shared out, so 32 files on N cores take ceil(32 / N) rounds: a folder of
#      90 files on all cores beside it shows the speed-up without that tail (its one-core
#      time taken as 90/32 of the folder's).
# Bench-only tools: hyperfine, imagemagick, libvips-tools, libjpeg-turbo-progs
# (scripts/setup-debian.sh --bench installs them).
# Usage: mark_ab.sh [path to the lumeno program]
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
dir=/dev/shm/lumeno_mark_ab
mkdir -p "$dir/folder" "$dir/out"
cd "$dir"
cores=$(nproc)  # before OMP_NUM_THREADS, which nproc obeys
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
one_core="taskset -c 0"

if [ ! -f photo.jpg ]; then
  # Photo-like: smooth colour fields with grain, as a camera's JPEG at quality 92.
  /usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
    +noise Gaussian -quality 92 photo.jpg
  # The mark: a yellow plate with the word cut out in the key colour (black).
  /usr/bin/convert -size 800x400 xc:black -fill 'rgb(250,230,40)' \
    -draw "roundrectangle 20,20 780,380 60,60" -fill black -font DejaVu-Sans -pointsize 240 \
    -draw "text 90,300 'LOGO'" logo.png
  # The same mark as the peers take it: the key transparent, the rest at alpha 180.
  /usr/bin/convert logo.png -alpha set -fuzz 0 -transparent black -channel A \
    -evaluate multiply 0.70588 +channel mark_rgba.png
  for i in $(seq -w 1 32); do cp photo.jpg "folder/photo$i.jpg"; done
fi
if [ ! -d folder90 ]; then
  mkdir -p folder90
  for i in $(seq -w 1 90); do ln photo.jpg "folder90/photo$i.jpg"; done
fi

peak() {  # peak resident set of a command, in MB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f MB", $1 / 1024 }'
}

echo "== --convert to BMP"
hyperfine --warmup 1 --runs 7 -N --export-markdown convert.md \
  -n "djpeg -bmp" "djpeg -bmp -outfile d.bmp photo.jpg" \
  -n "lumeno --convert" "$lumeno --convert photo.jpg l.bmp"
echo "peak: djpeg -bmp $(peak djpeg -bmp -outfile d.bmp photo.jpg)," \
  "lumeno --convert $(peak "$lumeno" --convert photo.jpg l.bmp)"

echo "== one JPEG marked, quality 90, one core"
mark="$lumeno --mark logo.png --size 800px --margin 120px --out $dir/out --overwrite"
hyperfine --warmup 1 --runs 7 --export-markdown mark_one.md \
  -n "djpeg | cjpeg -quality 90" "$one_core sh -c 'djpeg photo.jpg | cjpeg -quality 90 > rt.jpg'" \
  -n "lumeno --mark --reencode" "$one_core $mark --reencode photo.jpg" \
  -n "lumeno --mark (blocks under the mark)" "$one_core $mark photo.jpg" \
  -n "composite -gravity southeast" \
  "$one_core composite -gravity southeast -geometry +120+120 mark_rgba.png photo.jpg -quality 90 im.jpg" \
  -n "vips composite2" \
  "$one_core vips composite2 photo.jpg mark_rgba.png 'vips.jpg[Q=90]' over --x 5080 --y 3480"

echo "== 32 JPEGs: one core against all $cores"
hyperfine --warmup 1 --runs 3 -N --export-markdown mark_folder.md --export-csv mark_folder.csv \
  -n "lumeno --mark --reencode on 1 core" "$one_core $mark --reencode folder" \
  -n "lumeno --mark --reencode on $cores cores" "$mark --reencode folder" \
  -n "lumeno --mark --reencode 90 files on $cores cores" "$mark --reencode folder90"
echo "peak of the folder run on $cores cores: $(peak $mark --reencode folder)"
# (The command names hold no comma, so the mean is the second field.)
awk -F, -v cores="$cores" 'NR == 2 { one = $2 } NR == 3 { all = $2 } NR == 4 { many = $2 } END {
  rounds = int((32 + cores - 1) / cores)
  printf "speed-up, 32 files: %.2f (%.2f x the cores; whole files cap it at %.2f)\n",
    one / all, one / all / cores, 32 / rounds
  printf "speed-up, 90 files: %.2f (%.2f x the cores)\n", one * 90 / 32 / many,
    one * 90 / 32 / many / cores }' mark_folder.csv
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
cat convert.md mark_one.md mark_folder.md
