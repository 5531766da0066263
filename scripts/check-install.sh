#!/usr/bin/env bash
# Installs both Debian packages (scripts/build-packages.sh) on a clean Debian 12 root, as a user
# would: mmdebstrap builds the root from this machine's configured apt sources, apt-get installs
# the packages there with what they pull, and both programs run as root. Checks that the batch
# commands work on a JPEG, a HEIC and a TIFF, that both windows start, that nothing was written
# outside $HOME and /tmp, that the viewer stays the default for photos, and that a purge leaves
# nothing of the packages behind. Needs root (chroot) and mmdebstrap (setup-debian.sh --test).
set -euo pipefail
fail() { echo "check-install: $*" >&2; exit 1; }

if [[ "${1:-}" == "--in-root" ]]; then
  # Called by mmdebstrap as its customize hook, with the root's folder, while /proc, /sys and
  # /dev are mounted in it; the packages and pictures lie in its /tmp/check.
  root=$2
  inside() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }
  # Every file and link of the root but the ones that change by themselves, with its time.
  snapshot() {
    inside find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
      -o -path /root \) -prune -o ! -type d -printf '%p %T@\n' | sort
  }

  start=$SECONDS
  log=$(mktemp)
  # With what they recommend, as apt-get installs for a user (mmdebstrap's root leaves it off).
  inside sh -c 'apt-get install -y -q --install-recommends /tmp/check/lumeno_*.deb /tmp/check/vellumin_*.deb' >"$log" 2>&1 ||
    { cat "$log" >&2; fail "apt-get install failed"; }
  pulled=$(grep -c '^Setting up ' "$log" || true)
  rm -f "$log"
  echo "check-install: both packages installed, $pulled packages set up, in $((SECONDS - start)) s"

  before=$(snapshot)
  inside sh -e -c '
    export QT_QPA_PLATFORM=offscreen
    cd /root && mkdir out marked
    for picture in jpeg.jpg heic.heic tiff.tif; do
      lumeno --convert "/tmp/check/$picture" "out/$picture.png" >/dev/null
    done
    lumeno --mark /tmp/check/mark.png --out marked /tmp/check/jpeg.jpg /tmp/check/heic.heic \
      /tmp/check/tiff.tif >/dev/null
    cp /tmp/check/jpeg.jpg commented.jpg
    vellumin --comment "installed on a clean root" commented.jpg
    [ "$(vellumin --print commented.jpg)" = "installed on a clean root" ]
    # The windows run until they are stopped: 124 is timeout ending a program that still runs.
    for program in lumeno vellumin; do
      status=0
      timeout 5 "$program" /tmp/check/jpeg.jpg >/dev/null 2>&1 || status=$?
      [ "$status" -eq 124 ] || { echo "$program: the window ended with $status" >&2; exit 1; }
    done' || fail "the programs failed on the clean root"
  converted=$(ls "$root/root/out")
  [[ $(echo "$converted" | wc -l) -eq 3 ]] || fail "lumeno --convert wrote: $converted"
  marked=$(ls "$root/root/marked")
  [[ $(echo "$marked" | wc -l) -eq 3 ]] || fail "lumeno --mark wrote: $marked"
  # Every JPEG written decodes without a warning.
  for jpeg in "$root"/root/marked/*.jpg "$root/root/commented.jpg"; do
    warnings=$(djpeg -outfile /dev/null "$jpeg" 2>&1) && [[ -z "$warnings" ]] || fail "$jpeg: $warnings"
  done
  echo "check-install: lumeno converted and marked a JPEG, a HEIC and a TIFF ($(echo $marked)); vellumin commented"
  changed=$(diff <(echo "$before") <(snapshot) | grep '^[<>]' || true)
  [[ -z "$changed" ]] || fail "written outside \$HOME and /tmp: $changed"
  echo "check-install: the programs wrote nothing outside \$HOME and /tmp"

  # With no defaults list, the photo stays with the viewer (check-package.sh tells why).
  # Debian's desktops all bring desktop-file-utils, whose trigger writes mimeinfo.cache.
  inside apt-get install -y -q --no-install-recommends ristretto desktop-file-utils >/dev/null 2>&1 ||
    fail "apt-get install ristretto failed"
  for type in image/jpeg image/png image/tiff; do
    default=$(inside xdg-mime query default "$type")
    [[ "$default" == org.xfce.ristretto.desktop ]] || fail "the default for $type is $default"
  done
  offered=$(grep '^image/jpeg=' "$root/usr/share/applications/mimeinfo.cache")
  [[ "$offered" == *page.picturetools.lumeno.desktop* && "$offered" == *page.picturetools.vellumin.desktop* ]] ||
    fail "not offered for JPEG: $offered"
  echo "check-install: beside ristretto, xdg-mime names ristretto for photos; $offered"

  files=$(inside dpkg-query -L lumeno vellumin)
  inside apt-get purge -y -q lumeno vellumin >/dev/null 2>&1 || fail "apt-get purge failed"
  left=()
  while read -r file; do
    [[ -e "$root$file" && ! -d "$root$file" ]] && left+=("$file")
  done <<<"$files"
  [[ ${#left[@]} -eq 0 ]] || fail "left after the purge: ${left[*]}"
  named=$(inside find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /root \) \
    -prune -o \( -iname '*lumeno*' -o -iname '*vellumin*' -o -iname '*picturetools*' \) -print)
  [[ -z "$named" ]] || fail "left after the purge: $named"
  if grep -rqs 'picturetools' "$root/usr/share/applications/mimeinfo.cache"; then
    fail "the purge left the entries in mimeinfo.cache"
  fi
  echo "check-install: the purge left nothing of the packages"
  exit 0
fi

root_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ $(id -u) -eq 0 ]] || fail "needs root (mmdebstrap builds the root with chroot)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

package_dir=$("$root_dir/scripts/build-packages.sh" "$@" | tail -n 1)
mkdir "$scratch/check"
cp "$package_dir"/*.deb "$scratch/check/"

# The pictures, made by other tools than lumeno.
printf 'P3\n4 2\n255\n255 0 0 0 255 0 0 0 255 255 255 0\n0 255 255 255 0 255 128 128 128 0 0 0\n' \
  >"$scratch/small.ppm"
/usr/bin/convert "$scratch/small.ppm" -scale 1600% "$scratch/check/jpeg.jpg"
/usr/bin/convert "$scratch/small.ppm" -scale 1600% "$scratch/check/tiff.tif"
heif-enc -q 80 -o "$scratch/check/heic.heic" "$scratch/check/jpeg.jpg" >/dev/null
/usr/bin/convert -size 16x16 xc:white -fill black -draw 'circle 8,8 8,3' "$scratch/check/mark.png"

# The machine's own apt sources, and its settings for fetching from them.
sources=(/etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list)
[[ -s /etc/apt/sources.list ]] && sources+=(/etc/apt/sources.list)
existing=()
for file in "${sources[@]}"; do [[ -f "$file" ]] && existing+=("$file"); done
[[ ${#existing[@]} -gt 0 ]] || fail "no apt sources on this machine"
aptopts=()
for option in Acquire::Check-Valid-Until Acquire::Check-Date Acquire::http::Proxy Acquire::https::Proxy; do
  value=$(apt-config dump | sed -n "s/^$option \"\(.*\)\";$/\1/p")
  [[ -n "$value" ]] && aptopts+=(--aptopt="$option \"$value\"")
done

start=$SECONDS
mmdebstrap --variant=apt --mode=root --quiet "${aptopts[@]}" \
  --customize-hook="copy-in $scratch/check /tmp" \
  --customize-hook="bash '$root_dir/scripts/check-install.sh' --in-root \"\$1\"" \
  bookworm /dev/null "${existing[@]}"
echo "check-install: passed in $((SECONDS - start)) s"
