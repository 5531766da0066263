#!/usr/bin/env bash
# Builds the two Debian packages in a tree of their own (default build-package/), with the
# compiler and linker flags that Debian builds its packages with (dpkg-buildflags, with every
# hardening feature: RELRO and BIND_NOW, _FORTIFY_SOURCE, the stack protector, format checks).
# The test trees keep their own flags. Prints the folder that holds the packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build-package}

# dpkg-buildflags maps the source folder to "." (-ffile-prefix-map) from where it runs.
cd "$root"
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cppflags=$(flag CPPFLAGS)
# Everything but the folder's name goes to standard error, as configure-build.sh does.
# WERROR=ON in the environment (CI) makes warnings errors here too.
cmake -S "$root" -B "$build_dir" -G Ninja -DBUILD_TESTING=OFF -DWERROR="${WERROR:-OFF}" \
  -DCMAKE_C_FLAGS="$(flag CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(flag CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flag LDFLAGS)" >&2
cmake --build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G DEB >&2)
echo "$build_dir/packages"
