#!/bin/sh
# Peak memory of lumeno on files made to take much more memory than the picture they draw,
# each beside the bound it must stay under. Every case runs under a limit of its address space
# (ulimit -v), so a bound that is lost shows as a failed case, not as a machine out of memory;
# the script fails when any case does.
#   emf_savedc: a 64 x 64 metafile of 48 MB of EMR_SAVEDC records (6 million saves).
# Usage: memory_limits.sh [path to the lumeno program]
set -eu
lumeno=$(realpath "${1:-build/lumeno/lumeno}")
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
PY

failed=0
# name, input, bound of the peak resident memory in MiB
run() {
  name=$1 input=$2 bound=$3
  rm -f out.bmp
  status=0
  (ulimit -v $((bound * 4 * 1024)); /usr/bin/time -f "%M" -o rss.txt \
    "$lumeno" --convert "$input" out.bmp >/dev/null 2>err.txt) || status=$?
  peak=$(($(tail -n 1 rss.txt) / 1024))
  verdict=ok
  [ "$peak" -le "$bound" ] || verdict=OVER
  [ "$verdict" = ok ] && [ "$status" -eq 0 ] || failed=1
  printf '%-12s peak %5d MiB  bound %5d MiB  exit %d  %s\n' "$name" "$peak" "$bound" "$status" \
    "$verdict"
  [ "$status" -eq 0 ] || sed 's/^/    /' err.txt
}

run emf_savedc emf_savedc.emf 256
exit $failed
