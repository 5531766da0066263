#!/usr/bin/env bash
# Installs the Debian packages that building (and, with --test, testing) needs; --bench adds
# the peer tools that the benchmark scripts under <program>/bench compare with.
# Idempotent: asks apt only for packages that are not installed yet.
set -euo pipefail

build_packages=(
  cmake ninja-build pkg-config g++
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins qt6-wayland libgl-dev libxcb1-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev libopenjp2-7-dev libtiff-dev
  libuemf-dev fonts-dejavu-core librsvg2-bin liblcms2-dev libwebp-dev libheif-dev libexiv2-dev
)
test_packages=(
  lintian appstream groff-base mmdebstrap
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs libimage-exiftool-perl libglib2.0-bin jhead
  imagemagick libvips-tools icc-profiles-free colord-data libgs-common inkscape
  webp libheif-examples libtiff-tools
  desktop-file-utils shared-mime-info
  xvfb weston openbox parallel
  clang-format clang-tidy
)

bench_packages=(
  hyperfine imagemagick libvips-tools
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${test_packages[@]}")
elif [[ "${1:-}" == "--bench" ]]; then
  wanted+=("${test_packages[@]}" "${bench_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
