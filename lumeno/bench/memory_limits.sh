#!/bin/sh
# Peak memory of lumeno on files made to take much more memory than the picture they draw,
# each beside the bound it must stay under. Every case runs under a limit of its address space
# (ulimit -v, 4 GiB), so a bound that is lost shows as a failed case, not as a machine out of memory;
# the script fails when any case does.
#   emf_savedc: a 64 x 64 metafile of 48 MB of EMR_SAVEDC records (6 million saves).
#   j2k_one_tile, j2k_long_strip: JPEG 2000 code streams of a few bytes that declare
#     16384 x 16384 and 7,929,861 x 11 pixels in one tile, refused before OpenJPEG decodes.
#   jp2_photo: a 3000 x 2000 JPEG 2000 photo of one tile (ImageMagick), decoded.
#   heif_grid_canvas: the fuzzer's HEIC whose grid of one 64 x 64 tile declares a canvas of
#     26,991 x 30,316, refused before libheif allocates it.
#   heif_grid_photo: a 6001 x 4001 HEIC photo, which heif-enc writes as a grid of one tile, decoded.
# Usage: memory_limits.sh [path to the lumeno program]
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
regressions=$(realpath "$(dirname "$0")/../fuzz/regressions")
dir=${TMPDIR:-/tmp}/lumeno_memory_limits
mkdir -p "$dir"
cd "$dir"

python3 - <<'PY'
import struct

def record(kind, body=b""):
    return struct.pack("<II", kind, 8 + len(body)) + body

def emf(body):
    body += record(14, struct.pack("<III", 0, 16, 20))
    header = struct.pack("<4i4iIIIIHHIIIiiiiIIIii", 0, 0, 63, 63, 0, 0, 1693, 1693, 0x464D4520,
                         0x10000, 0, 0, 1, 0, 0, 0, 0, 960, 960, 254, 254, 0, 0, 0, 254000, 254000)
    data = record(1, header) + body
    return data[:48] + struct.pack("<I", len(data)) + data[52:]

with open("emf_savedc.emf", "wb") as out:
    out.write(emf(record(33) * 6_000_000 + record(43, struct.pack("<4i", 0, 0, 32, 32))))

def j2k(width, height):
    """A main header of one tile, three 8-bit components, then a tile of nothing."""
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, width, height, 0, 0, 3)
    siz += b"\x07\x01\x01" * 3
    cod = struct.pack(">BBHBBBBBB", 0, 0, 1, 0, 5, 4, 4, 0, 1)
    qcd = bytes([0x40]) + bytes([8 << 3] * 16)
    return (b"\xff\x4f\xff\x51" + struct.pack(">H", 2 + len(siz)) + siz + b"\xff\x52" +
            struct.pack(">H", 2 + len(cod)) + cod + b"\xff\x5c" + struct.pack(">H", 2 + len(qcd)) +
            qcd + b"\xff\x90" + struct.pack(">HHIBB", 10, 0, 0, 0, 1) + b"\xff\x93" + bytes(64) +
            b"\xff\xd9")

for name, size in {"j2k_one_tile.j2k": (16384, 16384), "j2k_long_strip.j2k": (7929861, 11)}.items():
    with open(name, "wb") as out:
        out.write(j2k(*size))
PY
[ -f jp2_photo.jp2 ] || /usr/bin/convert -size 3000x2000 plasma:fractal -quality 90 jp2_photo.jp2
if [ ! -f heif_grid_photo.heic ]; then
  /usr/bin/convert -size 6001x4001 plasma:fractal heif_grid_photo.png
  heif-enc -q 80 heif_grid_photo.png -o heif_grid_photo.heic >/dev/null
fi

failed=0
# name, input, bound of the peak resident memory in MiB, the exit status it must end with
run() {
  name=$1 input=$2 bound=$3 expected=$4
  rm -f out.bmp
  status=0
  (ulimit -v $((4096 * 1024)); /usr/bin/time -f "%M" -o rss.txt \
    "$lumeno" --convert "$input" out.bmp >/dev/null 2>err.txt) || status=$?
  peak=$(($(tail -n 1 rss.txt) / 1024))
  verdict=ok
  [ "$peak" -le "$bound" ] || verdict=OVER
  [ "$status" -eq "$expected" ] || verdict="$verdict, exit $status (not $expected)"
  [ "$verdict" = ok ] || failed=1
  printf '%-16s peak %5d MiB  bound %5d MiB  exit %d  %s\n' "$name" "$peak" "$bound" "$status" \
    "$verdict"
  [ "$status" -eq 0 ] || sed 's/^/    /' err.txt
}

run emf_savedc emf_savedc.emf 256 0
run j2k_one_tile j2k_one_tile.j2k 256 1
run j2k_long_strip j2k_long_strip.j2k 256 1
run jp2_photo jp2_photo.jp2 512 0
run heif_grid_canvas "$regressions/heif/grid_of_one_tile_on_a_canvas_of_26991x30316.heic" 256 1
run heif_grid_photo heif_grid_photo.heic 640 0
exit $failed
