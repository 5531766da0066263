#!/bin/sh
# Whole commands side by side: lumeno's command line against vips (one thread) and
# ImageMagick doing the same turn or resize of the same 6000 x 4000 picture.
# Each tool reads and writes the format it handles best that lumeno also writes: lumeno
# and ImageMagick BMP, vips its own .v; all files in /dev/shm.
# Usage: raster_ab.sh [path to the lumeno program]
set -eu
lumeno=${1:-build/lumeno/lumeno}
dir=/dev/shm/lumeno_raster_ab
mkdir -p "$dir"
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1

# A photo-like input: a gradient with noise on top.
if [ ! -f "$dir/in.bmp" ]; then
  /usr/bin/convert -size 6000x4000 gradient:navy-orange +noise Gaussian "$dir/in.ppm"
  /usr/bin/convert "$dir/in.ppm" "BMP3:$dir/in.bmp"
  vips copy "$dir/in.ppm" "$dir/in.v"
fi

hyperfine --warmup 1 --runs 5 --export-markdown "$dir/rotate.md" \
  -n "lumeno --rotate left" "$lumeno --rotate left $dir/in.bmp $dir/out.bmp" \
  -n "vips rot d270" "vips rot $dir/in.v $dir/out.v d270" \
  -n "convert -rotate 270" "/usr/bin/convert $dir/in.bmp -rotate 270 BMP3:$dir/out_im.bmp"

for size in 3000x2000 1000x667; do
  w=${size%x*} h=${size#*x}
  hyperfine --warmup 1 --runs 5 --export-markdown "$dir/resize_$size.md" \
    -n "lumeno --resize $size" "$lumeno --resize $size $dir/in.bmp $dir/out.bmp" \
    -n "vips resize (area)" "vips resize $dir/in.v $dir/out.v $(echo "$w / 6000" | bc -l) --vscale $(echo "$h / 4000" | bc -l) --kernel linear" \
    -n "vips shrink" "vips shrink $dir/in.v $dir/out.v $(echo "6000 / $w" | bc -l) $(echo "4000 / $h" | bc -l)" \
    -n "convert -filter box -resize" "/usr/bin/convert $dir/in.bmp -filter box -resize $size! BMP3:$dir/out_im.bmp"
done
cat "$dir"/*.md
