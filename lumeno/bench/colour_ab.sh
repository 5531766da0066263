#!/bin/sh
# What a colour profile costs the pixel routes: one 6000 x 4000 (24 MP) photo without a
# profile, with the sRGB profile, with Adobe RGB and with Display P3, each read by
#   - djpeg -bmp, the yardstick for lumeno --convert to BMP;
#   - the djpeg | cjpeg -quality 90 round trip, the yardstick for --convert to JPEG.
# lumeno runs on the cores given (0-3 unless told), as a command may use them; djpeg and
# cjpeg use one. The ratios (lumeno over yardstick, each profile over no profile) are printed
# at the end. All files in /dev/shm.
# Bench-only tools: hyperfine, imagemagick, libjpeg-turbo-progs, exiftool, a C compiler and
# liblcms2-dev (to make the Display P3 profile).
# Usage: [COLOUR_AB_CORES=list] colour_ab.sh [path to the lumeno program]
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
dir=/dev/shm/lumeno_colour_ab
mkdir -p "$dir"
cd "$dir"
cores="taskset -c ${COLOUR_AB_CORES:-0-3}"

if [ ! -f p3.jpg ]; then
  cat > display_p3.c <<'C'
#include <lcms2.h>
int main(void) {
  cmsCIExyY white = {0.3127, 0.3290, 1};
  cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(0, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  return !cmsSaveProfileToFile(cmsCreateRGBProfile(&white, &primaries, curves), "p3.icc");
}
C
  cc display_p3.c -llcms2 -o display_p3 && ./display_p3
  /usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.3 \
    +noise Gaussian -quality 92 -strip none.jpg
  for p in srgb:/usr/share/color/icc/colord/sRGB.icc \
           adobe:/usr/share/color/icc/colord/AdobeRGB1998.icc p3:p3.icc; do
    exiftool -q -o "${p%%:*}.jpg" "-icc_profile<=${p#*:}" none.jpg
  done
fi

for p in none srgb adobe p3; do
  hyperfine --warmup 1 --runs 7 --export-json "$p.json" \
    -n "djpeg -bmp" "djpeg -bmp -outfile out.bmp $p.jpg" \
    -n "round trip" "djpeg $p.jpg | cjpeg -quality 90 > out.jpg" \
    -n "lumeno to BMP" "$cores $lumeno --convert --overwrite $p.jpg lumeno.bmp" \
    -n "lumeno to JPEG" "$cores $lumeno --convert --overwrite $p.jpg lumeno.jpg" >/dev/null
done

python3 - <<'PY'
import json
mean = {p: {r["command"]: r["mean"] for r in json.load(open(p + ".json"))["results"]}
        for p in ("none", "srgb", "adobe", "p3")}
print("| profile | to BMP s | / djpeg -bmp | / no profile | to JPEG s | / round trip | / no profile |")
print("|---|---|---|---|---|---|---|")
for p, m in mean.items():
    b, j = m["lumeno to BMP"], m["lumeno to JPEG"]
    print(f"| {p} | {b:.3f} | {b / m['djpeg -bmp']:.2f} | {b / mean['none']['lumeno to BMP']:.2f} "
          f"| {j:.3f} | {j / m['round trip']:.2f} | {j / mean['none']['lumeno to JPEG']:.2f} |")
PY
