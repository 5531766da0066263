#!/usr/bin/env bash
# Builds the Debian packages (scripts/build-packages.sh, into build-package/ or the tree given) and
# checks them as a user and a distribution would: lintian with its pedantic and informational
# notes, the desktop entries and AppStream data, the manual pages against --help, and both
# programs run from a scratch root the packages were unpacked into.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

package_dir=$("$root/scripts/build-packages.sh" "$@" | tail -n 1)
packages=("$package_dir"/*.deb)
[[ ${#packages[@]} -eq 2 ]] || fail "expected two packages, found ${#packages[@]}"

# Root runs are normal here (CI); lintian only warns about them.
lintian_notes=$(lintian --info --pedantic "${packages[@]}" 2>&1 | grep -v "root privileges" || true)
[[ -z "$lintian_notes" ]] || fail "lintian: $lintian_notes"

for package in "${packages[@]}"; do
  dpkg-deb -f "$package" Depends | grep -q libqt6core6 || fail "$package: no computed dependencies"
  dpkg-deb -x "$package" "$scratch/root"
done
bin=$scratch/root/usr/bin
share=$scratch/root/usr/share

# The entries and metainfo as installed, under their reverse-DNS ids, without a note to accept.
desktop_notes=$(desktop-file-validate "$share"/applications/*.desktop 2>&1 || true)
[[ -z "$desktop_notes" ]] || fail "desktop entries: $desktop_notes"
appstream_notes=$(appstreamcli validate-tree --pedantic --no-net "$scratch/root" 2>&1 |
  grep -E '^ +[EWIP]:' || true)
[[ -z "$appstream_notes" ]] || fail "AppStream data: $appstream_notes"

# No key of a desktop entry ranks it: with no defaults list (a minimal or Xfce desktop) the
# desktop takes, for a type, the first entry that mimeinfo.cache lists, and update-desktop-database
# lists them by id. Beside the image viewer of each of Debian's desktops the viewer stays the
# default for what it opens, and both programs are still offered for it.
defaults_check() {
  local viewer=$1 type=$2 home=$scratch/defaults
  rm -rf "$home" && mkdir -p "$home/applications" "$home/config" "$home/data"
  cp "$share"/applications/*.desktop "$home/applications/"
  printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %%F\nMimeType=%s;\n' \
    "$type" >"$home/applications/$viewer.desktop"
  update-desktop-database "$home/applications"
  local answer
  answer=$(PATH=$bin:$PATH XDG_DATA_DIRS=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CONFIG_DIRS=$home/config gio mime "$type")
  [[ "$answer" == *"Default application for “$type”: $viewer.desktop"* ]] ||
    fail "beside $viewer, $type: $answer"
  local ours=(page.picturetools.lumeno)
  [[ "$type" == image/jpeg ]] && ours+=(page.picturetools.vellumin)
  for entry in "${ours[@]}"; do
    [[ "$(echo "$answer" | sed -n '/Recommended/,$p')" == *"$entry.desktop"* ]] ||
      fail "$entry is not offered for $type: $answer"
  done
}
for viewer in org.gnome.eog org.xfce.ristretto eom gpicview lximage-qt org.kde.gwenview; do
  for type in image/jpeg image/png image/tiff; do defaults_check "$viewer" "$type"; done
done

# Every option that --help names is in the manual page, and the other way round.
for program in lumeno vellumin; do
  page=$scratch/root/usr/share/man/man1/$program.1.gz
  [[ -f "$page" ]] || fail "$program: no manual page"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1 || true)
  [[ -z "$warnings" ]] || fail "$program.1: $warnings"
  help=$("$bin/$program" --help 2>&1) || fail "$program --help failed"
  from_help=$(echo "$help" | { grep -oE -- '--[a-z][a-z-]*' || true; } | sort -u)
  # Examples (.EX to .EE) may show other programs' options.
  from_page=$(zcat "$page" | sed '/^\.EX/,/^\.EE/d; s/\\-/-/g' |
    { grep -oE -- '--[a-z][a-z-]*' || true; } | sort -u)
  [[ "$from_help" == "$from_page" ]] ||
    fail "$program: --help and the manual page differ: $(diff <(echo "$from_help") <(echo "$from_page") | grep '^[<>]' | tr '\n' ' ')"
done

# Both programs work from the installed paths.
export QT_QPA_PLATFORM=offscreen
printf 'P3\n2 1\n255\n255 0 0 0 0 255\n' >"$scratch/in.ppm"
"$bin/lumeno" --convert "$scratch/in.ppm" "$scratch/out.jpg" >/dev/null
"$bin/vellumin" --comment "installed" "$scratch/out.jpg"
[[ "$("$bin/vellumin" --print "$scratch/out.jpg")" == "installed" ]] || fail "vellumin --print"
# lumeno finds its modules from the installed program: a copy keeps the comment, which the exiv2
# module reads and writes, and the windows' module loads (to stop at a platform that is not there).
"$bin/lumeno" --convert "$scratch/out.jpg" "$scratch/copy.jpg" >/dev/null
[[ "$("$bin/vellumin" --print "$scratch/copy.jpg")" == "installed" ]] ||
  fail "lumeno: the copy lost the comment (the exiv2 module)"
window=$(QT_QPA_PLATFORM=none-such "$bin/lumeno" 2>&1 || true)
[[ "$window" == *none-such* ]] || fail "lumeno: the windows' module: $window"
echo "check-package: both packages pass"
