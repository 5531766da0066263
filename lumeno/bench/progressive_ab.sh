#!/bin/sh
# What keeping a photo progressive costs --reencode: progressive photos of 3000 x 2000 (6 MP)
# and 6000 x 4000 (24 MP), and the 24 MP one's baseline twin, each marked with --reencode
# against
#   - the djpeg | cjpeg -quality 90 round trip (baseline, standard tables), the yardstick;
#   - the same round trip written progressive (cjpeg -progressive -optimize), the peer that
#     does the same work with libjpeg's standard progression.
# lumeno runs on the cores given (0-3 unless told); djpeg and cjpeg use one each. Prints the
# ratios and the sizes of the written files beside the progressive round trip's.
# All files in /dev/shm.
# Bench-only tools: hyperfine, imagemagick, libjpeg-turbo-progs.
# Usage: [PROGRESSIVE_AB_CORES=list] progressive_ab.sh [path to the lumeno program]
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
dir=/dev/shm/lumeno_progressive_ab
mkdir -p "$dir"
cd "$dir"
cores="taskset -c ${PROGRESSIVE_AB_CORES:-0-3}"

if [ ! -f progressive24.jpg ]; then
  /usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
    +noise Gaussian -strip photo.ppm
  cjpeg -quality 92 -progressive -optimize -outfile progressive24.jpg photo.ppm
  cjpeg -quality 92 -outfile baseline24.jpg photo.ppm
  /usr/bin/convert photo.ppm -resize 3000x2000! photo6.ppm
  cjpeg -quality 92 -progressive -optimize -outfile progressive6.jpg photo6.ppm
  /usr/bin/convert -size 200x100 xc:none -fill white -draw "circle 100,50 100,5" mark.png
  rm photo.ppm photo6.ppm
fi

for p in progressive6 progressive24 baseline24; do
  hyperfine --warmup 1 --runs 7 --export-json "$p.json" \
    --prepare "rm -f ${p}\[1\].jpg" \
    -n "round trip" "djpeg $p.jpg | cjpeg -quality 90 > out.jpg" \
    -n "progressive round trip" \
    "djpeg $p.jpg | cjpeg -quality 90 -progressive -optimize > $p.peer.jpg" \
    -n "lumeno --reencode" "$cores $lumeno --mark mark.png --reencode $p.jpg" >/dev/null
done

python3 - <<'PY'
import json, os
print("| photo | --reencode s | / round trip | / progressive round trip | copy bytes "
      "| progressive round trip bytes |")
print("|---|---|---|---|---|---|")
for p in ("progressive6", "progressive24", "baseline24"):
    m = {r["command"]: r["mean"] for r in json.load(open(p + ".json"))["results"]}
    r = m["lumeno --reencode"]
    print(f"| {p} | {r:.3f} | {r / m['round trip']:.2f} | {r / m['progressive round trip']:.2f} "
          f"| {os.path.getsize(p + '[1].jpg')} | {os.path.getsize(p + '.peer.jpg')} |")
PY
