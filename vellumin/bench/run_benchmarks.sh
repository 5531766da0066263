#!/usr/bin/env bash
# Times vellumin beside its peers on the same files in the same run and prints each figure as a
# ratio. Needs a build with -DBUILD_BENCHMARKS=ON and hyperfine; peers that are missing (exiftool,
# exiv2, wrjpgcom, jhead, djpeg) are skipped, and so is the start-up figure without Xvfb or a
# display.
#   vellumin/bench/run_benchmarks.sh [BUILD_DIR]     (default: build/ beside vellumin/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
program=$build/vellumin/vellumin
make_jpeg=$build/vellumin/bench/vellumin_make_jpeg
rewrite_bench=$build/vellumin/bench/vellumin_rewrite_bench
for tool in "$program" "$make_jpeg" "$rewrite_bench"; do
  [[ -x $tool ]] || { echo "missing $tool: build with -DBUILD_BENCHMARKS=ON" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
has() { command -v "$1" >/dev/null; }

# tmpfs leaves the flush to disk aside (vellumin flushes before its rename; the peers do not).
base=/dev/shm
[[ -d $base && -w $base ]] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/vellumin-bench.XXXXXX")
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "== inputs (in $work)"
"$make_jpeg" 6000 4000 40 "$work/24mp.jpg"          # 24 megapixels, about 10 MB
"$make_jpeg" 400 300 40 "$work/small.jpg"           # about 100 KB
"$make_jpeg" 18000 12000 45 "$work/huge.jpg"        # about 100 MB
for f in 24mp small huge; do
  "$program" --comment "a comment to find" "$work/$f.jpg"
  printf '  %-10s %6d KB\n' "$f.jpg" $(( $(stat -c %s "$work/$f.jpg") / 1024 ))
done

# mean_ms CSV NAME: the mean time of one named command of a hyperfine CSV export, in ms.
mean_ms() { awk -F, -v name="$2" '$1 == name { printf "%.2f", $2 * 1000 }' "$1"; }
# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# report CSV SUBJECT PEER...: each peer's time beside the subject's, as subject / peer.
report() {
  local csv=$1 subject=$2; shift 2
  local own; own=$(mean_ms "$csv" "$subject")
  for peer in "$@"; do
    local theirs; theirs=$(mean_ms "$csv" "$peer")
    [[ -n $theirs ]] || continue
    printf '  %-28s %8s ms   %-22s %8s ms   ratio %s\n' "$subject" "$own" "$peer" "$theirs" \
      "$(ratio "$own" "$theirs")"
  done
}

echo
echo "== rewriting the comment of a 10 MB JPEG, in the process, beside copying the file"
"$rewrite_bench" "$work/24mp.jpg" --benchmark_min_time=0.5 2>/dev/null |
  grep -E '^(BM_|rewrite)' | sed 's/^/  /'

echo
echo "== rewriting the comment of a 10 MB JPEG as a whole command (same file, fresh copy each)"
names=(vellumin)
commands=("$program --comment 'benchmark comment' $work/w-vellumin.jpg")
add_peer() { has "$1" && { names+=("$2"); commands+=("$3"); }; return 0; }
add_peer exiftool exiftool \
  "exiftool -q -overwrite_original -Comment='benchmark comment' $work/w-exiftool.jpg"
add_peer exiv2 exiv2 "exiv2 -c 'benchmark comment' $work/w-exiv2.jpg"
add_peer jhead jhead "jhead -cl 'benchmark comment' $work/w-jhead.jpg"
add_peer wrjpgcom wrjpgcom "sh -c 'wrjpgcom -replace -comment \"benchmark comment\" \
$work/w-wrjpgcom.jpg > $work/w-wrjpgcom.out && mv $work/w-wrjpgcom.out $work/w-wrjpgcom.jpg'"
args=()
for i in "${!names[@]}"; do
  cp "$work/24mp.jpg" "$work/w-${names[$i]}.jpg"
  args+=(-n "${names[$i]}" "${commands[$i]}")
done
hyperfine -N --style none --warmup 3 --runs 20 --export-csv "$work/rewrite.csv" "${args[@]}" \
  >/dev/null 2>&1
report "$work/rewrite.csv" vellumin "${names[@]:1}"

echo
echo "== --print on a 100 MB file beside a 100 KB one"
hyperfine -N --style none --warmup 3 --runs 30 --export-csv "$work/print.csv" \
  -n "print 100 MB" "$program --print $work/huge.jpg" \
  -n "print 100 KB" "$program --print $work/small.jpg" >/dev/null 2>&1
report "$work/print.csv" "print 100 MB" "print 100 KB"

echo
echo "== start-up to the first painted window, a 24-megapixel JPEG given beside none"
display=${DISPLAY:-}
if [[ -z $display ]] && has Xvfb; then
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 number <&"$fd" && display=:$number
fi
if [[ -z $display ]]; then
  echo "  skipped: no display and no Xvfb"
else
  startup=(-n "no file" "env VELLUMIN_QUIT_AFTER_FIRST_PAINT=1 $program")
  startup+=(-n "24 MP first paint" "env VELLUMIN_QUIT_AFTER_FIRST_PAINT=1 $program $work/24mp.jpg")
  startup+=(-n "24 MP preview painted"
            "env VELLUMIN_QUIT_AFTER_FIRST_PAINT=preview $program $work/24mp.jpg")
  has djpeg && startup+=(-n "djpeg -scale 1/8" "djpeg -scale 1/8 -outfile /dev/null $work/24mp.jpg")
  DISPLAY=$display hyperfine -N --style none --warmup 3 --runs 30 --export-csv "$work/startup.csv" \
    "${startup[@]}" >/dev/null 2>&1
  report "$work/startup.csv" "24 MP first paint" "no file"
  report "$work/startup.csv" "24 MP preview painted" "no file" "djpeg -scale 1/8"
fi
