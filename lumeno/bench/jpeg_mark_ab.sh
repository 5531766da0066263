#!/bin/sh
# Marking one 6000 x 4000 (24 MP) JPEG on one core, whole commands side by side, all files in
# /dev/shm so that the disk does not take part. The same 800 x 400 mark (alpha 180, its black
# key left out) 120 pixels from a corner:
#   - the djpeg | cjpeg -quality 90 round trip, the yardstick;
#   - jpegtran -copy all: every coefficient entropy-decoded and coded again, no pixels;
#   - lumeno --mark as it writes a JPEG: only the marked MCUs coded anew, at the bottom right
#     (the default: the coded data before the mark is followed, the rest copied) and at the
#     top left (the data after the mark copied bit-shifted);
#   - lumeno --mark --reencode: the full decode, composition and quality-90 encode;
#   - ImageMagick's composite and vips composite2 writing the same picture at quality 90;
#   - a folder of eight progressive and one of eight three-scan photos marked in one run, the
#     time per photo.
# The photo comes in five codings: with the standard Huffman tables as cameras write it,
# with optimised tables (as ImageMagick writes it: the mark needs codes they lack, so they are
# extended and the few codes that changes are coded anew where they lie), with restart markers
# every MCU row, progressive, and
# baseline in three scans of one component each (marked through libjpeg).
# Bench-only tools: hyperfine, imagemagick, libvips-tools, libjpeg-turbo-progs
# (scripts/setup-debian.sh --bench installs them).
# Usage: [JPEG_MARK_AB_DIR=folder] [JPEG_MARK_AB_CORE=n] jpeg_mark_ab.sh [path to the lumeno program]
# (the photos are made in the folder, /dev/shm/lumeno_jpeg_mark_ab unless told, when it lacks
# them; the commands run on core n, 0 unless told)
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
dir=${JPEG_MARK_AB_DIR:-/dev/shm/lumeno_jpeg_mark_ab}
mkdir -p "$dir/out"
cd "$dir"
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
one_core="taskset -c ${JPEG_MARK_AB_CORE:-0}"

if [ ! -f multiscan.jpg ]; then
  # Photo-like: smooth colour fields with grain, as a camera's JPEG at quality 92.
  /usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
    +noise Gaussian -quality 92 optimised.jpg
  jpegtran -copy all -outfile standard.jpg optimised.jpg
  jpegtran -copy all -restart 1 -outfile restarts.jpg optimised.jpg
  jpegtran -copy all -progressive -outfile progressive.jpg optimised.jpg
  printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' > three_scans.txt
  jpegtran -copy all -scans three_scans.txt -outfile multiscan.jpg optimised.jpg
  # The mark: a yellow plate with the word cut out in the key colour (black).
  /usr/bin/convert -size 800x400 xc:black -fill 'rgb(250,230,40)' \
    -draw "roundrectangle 20,20 780,380 60,60" -fill black -font DejaVu-Sans -pointsize 240 \
    -draw "text 90,300 'LOGO'" logo.png
  # The same mark as the peers take it: the key transparent, the rest at alpha 180.
  /usr/bin/convert logo.png -alpha set -fuzz 0 -transparent black -channel A \
    -evaluate multiply 0.70588 +channel mark_rgba.png
fi

mark="$lumeno --mark logo.png --size 800px --margin 120px --out $dir/out --overwrite"
for photo in standard optimised restarts progressive multiscan; do
  echo "== $photo.jpg"
  hyperfine --warmup 1 --runs 7 --export-markdown "$photo.md" --export-csv "$photo.csv" \
    -n "djpeg | cjpeg -quality 90" \
    "$one_core sh -c 'djpeg $photo.jpg | cjpeg -quality 90 > rt.jpg'" \
    -n "jpegtran -copy all" "$one_core jpegtran -copy all -outfile jt.jpg $photo.jpg" \
    -n "lumeno --mark (bottom right)" "$one_core $mark $photo.jpg" \
    -n "lumeno --mark --place nw" "$one_core $mark --place nw $photo.jpg" \
    -n "lumeno --mark --reencode" "$one_core $mark --reencode $photo.jpg" \
    -n "composite -gravity southeast" \
    "$one_core composite -gravity southeast -geometry +120+120 mark_rgba.png $photo.jpg -quality 90 im.jpg" \
    -n "vips composite2" \
    "$one_core vips composite2 $photo.jpg mark_rgba.png 'vips.jpg[Q=90]' over --x 5080 --y 3480"
done
# A folder of eight photos in one run, one core: the photos libjpeg marks whole keep their
# coefficient memory from photo to photo (hard links, so the files are the same).
for photo in progressive multiscan; do
  mkdir -p "folder_$photo"
  for i in 1 2 3 4 5 6 7 8; do ln -f "$photo.jpg" "folder_$photo/$i.jpg"; done
done
echo "== folders of 8"
hyperfine --warmup 1 --runs 5 --export-markdown folders.md --export-csv folders.csv \
  -n "lumeno --mark 8 x progressive" "$one_core $mark folder_progressive" \
  -n "lumeno --mark 8 x multiscan" "$one_core $mark folder_multiscan"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
for photo in standard optimised restarts progressive multiscan; do
  echo "### $photo.jpg"
  cat "$photo.md"
done
# Each mean as a ratio to the round trip (the first command) of the same photo and run.
echo "### ratios to the djpeg | cjpeg -quality 90 round trip"
for photo in standard optimised restarts progressive multiscan; do
  awk -F, -v photo="$photo" 'NR == 2 { trip = $2 } NR > 1 {
    printf "%-12s %-30s %7.0f ms  %.2f\n", photo, $1, $2 * 1000, $2 / trip }' "$photo.csv"
done
# The folders' time per photo against the round trip of one photo.
for photo in progressive multiscan; do
  trip=$(awk -F, 'NR == 2 { print $2 }' "$photo.csv")
  awk -F, -v photo="$photo" -v trip="$trip" 'index($1, photo) { printf "%-12s %-30s %7.0f ms  %.2f\n",
    photo, "lumeno --mark a photo of 8", $2 * 1000 / 8, $2 / 8 / trip }' folders.csv
done
