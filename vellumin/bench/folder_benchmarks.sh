#!/usr/bin/env bash
# Times vellumin's command line on many files beside the peers people run over folders of photos
# (jhead, rdjpgcom, exiftool), on the same files in the same run, and prints each figure as a
# ratio vellumin / peer beside its target. Makes its own files: one photo-like JPEG of about
# 6 MB, copied FILES times (default 1000) into a folder on disk: a rewrite flushes every file to
# disk before it replaces the original, so a folder in memory would hide that cost. Needs a build
# with -DBUILD_BENCHMARKS=ON (for vellumin_make_jpeg), hyperfine, and room for the copies; peers
# that are missing are skipped. FILES 0 times the start-up and the single photo only.
#   vellumin/bench/folder_benchmarks.sh [BUILD_DIR] [FILES] [PARENT_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
count=${2:-1000}
parent=${3:-${TMPDIR:-/tmp}}
program=$build/vellumin/vellumin
make_jpeg=$build/vellumin/bench/vellumin_make_jpeg
for tool in "$program" "$make_jpeg"; do
  [[ -x $tool ]] || { echo "missing $tool: build with -DBUILD_BENCHMARKS=ON" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
has() { command -v "$1" >/dev/null; }

work=$(mktemp -d "$parent/vellumin-folder-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
photos=$work/photos
mkdir "$photos"

echo "== inputs (in $work)"
"$make_jpeg" 4000 3000 60 "$work/photo.jpg"     # 12 megapixels, about 6 MB
"$make_jpeg" 64 48 10 "$work/small.jpg"
"$program" --comment "a comment to find" "$work/photo.jpg" "$work/small.jpg"
size=$(stat -c %s "$work/photo.jpg")
need=$(( size * count * 2 / 1024 ))
free=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
(( free > need )) || { echo "needs $(( need / 1024 )) MB free in $parent" >&2; exit 1; }
for i in $(seq -w 1 "$count"); do cp "$work/photo.jpg" "$photos/photo$i.jpg"; done
sync
printf '  %d copies of a %d KB photo, %d cores, load average %s\n' "$count" $(( size / 1024 )) \
  "$(nproc)" "$(cut -d ' ' -f 1-3 /proc/loadavg)"

# median_ms CSV NAME: the median time of one named command of a hyperfine CSV export, in ms (the
# median, as other work on a shared machine makes some runs much slower).
median_ms() { awk -F, -v name="$2" '$1 == name { printf "%.2f", $4 * 1000 }' "$1"; }
# report CSV SUBJECT PEER TARGET: the subject's time beside the peer's, as subject / peer.
report() {
  local own theirs
  own=$(median_ms "$1" "$2")
  theirs=$(median_ms "$1" "$3")
  [[ -n $theirs ]] || return 0
  printf '  %-30s %9s ms   %-30s %9s ms   ratio %s   (target %s)\n' "$2" "$own" "$3" "$theirs" \
    "$(awk -v a="$own" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')" "$4"
}
# run CSV RUNS WARMUP PREPARE NAME COMMAND ...: hyperfine over named commands, each run after
# PREPARE ("sync": no command pays for the writes another left in the cache).
# reset FILE...: the command that gives the files another comment and flushes them, so that
# the next run changes every comment (jhead leaves a file alone whose comment is already the
# one asked for, "Comment not modified").
reset() { echo "sh -c '$program --comment \"before the run\" $* >/dev/null && sync'"; }
run() {
  local csv=$1 runs=$2 warmup=$3 prepare=$4; shift 4
  local args=()
  while (( $# )); do args+=(-n "$1" "$2"); shift 2; done
  hyperfine -N --style none --warmup "$warmup" --runs "$runs" --prepare "$prepare" --export-csv "$csv" \
    "${args[@]}" >/dev/null 2>&1
}

echo
echo "== start-up of a command-line run"
startup=("vellumin --help" "$program --help" "vellumin --print small" "$program --print $work/small.jpg")
has jhead && startup+=("jhead -V" "jhead -V")
has rdjpgcom && startup+=("rdjpgcom small" "rdjpgcom $work/small.jpg")
run "$work/startup.csv" 200 20 true "${startup[@]}"
report "$work/startup.csv" "vellumin --help" "jhead -V" "<= 2"
report "$work/startup.csv" "vellumin --print small" "jhead -V" "<= 2"
report "$work/startup.csv" "vellumin --print small" "rdjpgcom small" "-"

if (( count > 0 )); then
  echo
  echo "== --print over a folder of $count photos, in one command"
  print=("vellumin --print folder" "$program --print $photos")
  print+=("vellumin --print -r folder" "$program --print -r $photos")
  has jhead && print+=("jhead files" "sh -c 'jhead $photos/*.jpg >/dev/null'")
  has rdjpgcom && print+=("rdjpgcom shell loop" "sh -c 'for f in $photos/*.jpg; do rdjpgcom \"\$f\"; done'")
  has exiftool && print+=("exiftool -Comment folder" "exiftool -q -Comment $photos")
  run "$work/print.csv" 3 1 sync "${print[@]}"
  report "$work/print.csv" "vellumin --print -r folder" "jhead files" "<= 1"
  report "$work/print.csv" "vellumin --print folder" "rdjpgcom shell loop" "<= 0.2"
  report "$work/print.csv" "vellumin --print folder" "exiftool -Comment folder" "< 1"

  echo
  echo "== --comment over the $count photos, in one command (vellumin flushes each file, jhead does not)"
  comment=("vellumin --comment folder" "$program --comment 'folder benchmark' $photos")
  has jhead && comment+=("jhead -cl files" "sh -c 'jhead -cl \"folder benchmark\" $photos/*.jpg'")
  run "$work/comment.csv" 3 1 "$(reset "$photos")" "${comment[@]}"
  report "$work/comment.csv" "vellumin --comment folder" "jhead -cl files" "<= 1"
fi

echo
echo "== --comment of one photo (vellumin flushes it before the rename, jhead does not)"
cp "$work/photo.jpg" "$work/one.jpg"
single=("vellumin --comment one" "$program --comment 'one benchmark' $work/one.jpg")
has jhead && single+=("jhead -cl one" "jhead -cl 'one benchmark' $work/one.jpg")
# What any rewrite that flushes pays on this disk: a copy of the photo, flushed.
single+=("copy and flush" "dd if=$work/photo.jpg of=$work/flushed.jpg bs=8M conv=fsync status=none")
run "$work/single.csv" 30 3 "$(reset "$work/one.jpg")" "${single[@]}"
report "$work/single.csv" "vellumin --comment one" "jhead -cl one" "<= 2"
report "$work/single.csv" "copy and flush" "jhead -cl one" "(the floor)"
report "$work/single.csv" "vellumin --comment one" "copy and flush" "-"
echo
printf '  load average at the end: %s\n' "$(cut -d ' ' -f 1-3 /proc/loadavg)"
