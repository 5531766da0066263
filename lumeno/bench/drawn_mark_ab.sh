#!/bin/sh
# A text mark, an SVG logo and a tiled mark burnt into one 6000 x 4000 (24 MP) JPEG on one
# core, against ImageMagick and vips doing the same and writing quality 90; files in
# /dev/shm so that the disk does not take part. Each line prints the peer's time over
# lumeno's (above 1: lumeno is faster), for lumeno's usual JPEG route (only the blocks under
# the mark coded anew) and for --reencode (the whole photo decoded and encoded, as the peers do).
#   text:  "(c) 2027 Ann Example", DejaVu Sans Bold 200 px, white with a 3-pixel black outline,
#          120 pixels from the bottom right corner
#   svg:   a 1200-pixel-wide logo drawn from SVG at that size, 120 pixels from the corner
#   tiled: a 400 x 200 mark every 800 x 400 over the whole photo
# Bench-only tools: hyperfine, imagemagick, libvips-tools (scripts/setup-debian.sh --bench).
# Usage: drawn_mark_ab.sh [path to the lumeno program]
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
dir=/dev/shm/lumeno_drawn_mark_ab
mkdir -p "$dir/out"
cd "$dir"
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
one_core="taskset -c 0"
convert=/usr/bin/convert

if [ ! -f photo.jpg ]; then
  $convert -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
    +noise Gaussian -quality 92 photo.jpg
  cat > logo.svg <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="300" height="150" viewBox="0 0 300 150">
<rect x="5" y="5" width="290" height="140" rx="30" fill="#f0d020"/>
<circle cx="75" cy="75" r="50" fill="#d03020"/>
<path d="M150 40 L270 40 L210 120 Z" fill="#2040c0"/></svg>
SVG
  $convert -size 400x200 xc:black -fill 'rgb(250,230,40)' \
    -draw "roundrectangle 10,10 390,190 30,30" -fill black -font DejaVu-Sans -pointsize 120 \
    -draw "text 45,150 'LOGO'" tile.png
  # The tile as the peers take it: the key transparent, at alpha 180, in an 800 x 400 cell.
  $convert tile.png -alpha set -fuzz 0 -transparent black -channel A -evaluate multiply 0.70588 \
    +channel -background none -gravity northwest -extent 800x400 cell_rgba.png
  # vips draws the SVG at 4 x its 300-pixel width.
fi
text="(c) 2027 Ann Example"
out="--out $dir/out --overwrite --alpha 255"

run() {  # name, lumeno's arguments, ImageMagick's command, vips's command
  name=$1
  hyperfine --warmup 1 --runs 5 --export-csv "$name.csv" \
    -n lumeno "$one_core $lumeno --mark $2 $out photo.jpg" \
    -n "lumeno --reencode" "$one_core $lumeno --mark $2 $out --reencode photo.jpg" \
    -n ImageMagick "$one_core $3" \
    -n vips "$one_core sh -c '$4'" > "$name.log"
  awk -F, -v name="$name" 'NR > 1 { mean[NR - 1] = $2 } END {
    printf "%-6s ImageMagick/lumeno %6.2f  vips/lumeno %6.2f  ImageMagick/--reencode %5.2f  vips/--reencode %5.2f\n",
      name, mean[3] / mean[1], mean[4] / mean[1], mean[3] / mean[2], mean[4] / mean[2] }' "$name.csv"
}

run text "--text '$text' --font 'DejaVu Sans' --text-size 200px --outline 3 --margin 120px" \
  "$convert photo.jpg -font DejaVu-Sans-Bold -pointsize 200 -fill white -stroke black -strokewidth 3 -gravity southeast -annotate +120+120 '$text' -quality 90 im.jpg" \
  "vips text t.v \"<span foreground=\\\"white\\\">$text</span>\" --font \"DejaVu Sans Bold 150\" --rgba && vips composite2 photo.jpg t.v vips.jpg[Q=90] over --x 3600 --y 3700"
run svg "logo.svg --size 1200px --margin 120px" \
  "$convert photo.jpg \\( -background none -density 384 logo.svg \\) -gravity southeast -geometry +120+120 -composite -quality 90 im.jpg" \
  "vips svgload logo.svg l.v --scale 4 && vips composite2 photo.jpg l.v vips.jpg[Q=90] over --x 4680 --y 3280"
run tiled "tile.png --size 400px --margin 0px --place nw --tile 1" \
  "composite -tile cell_rgba.png photo.jpg -quality 90 im.jpg" \
  "vips replicate cell_rgba.png r.v 8 10 && vips crop r.v c.v 0 0 6000 4000 && vips composite2 photo.jpg c.v vips.jpg[Q=90] over"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
