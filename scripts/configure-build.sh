#!/usr/bin/env bash
# Configures (once) and builds a build tree: build/ by default, build-sanitize/ with --sanitize.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build"
extra=()
if [[ "${1:-}" == "--sanitize" ]]; then
  build_dir="$root/build-sanitize"
  extra+=(-DSANITIZE=ON)
fi
# WERROR=ON in the environment (CI) makes warnings errors, also in a tree configured before.
if [[ -n "${WERROR:-}" ]]; then
  extra+=(-DWERROR="$WERROR")
fi
# Everything but the tree's name goes to standard error, so that a caller that reads the name
# still shows why a build failed.
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build_dir" -G Ninja "${extra[@]}" >&2
elif [[ -n "${WERROR:-}" ]]; then
  cmake -S "$root" -B "$build_dir" "${extra[@]}" >/dev/null
fi
cmake --build "$build_dir" --parallel "$(nproc)" >&2
echo "$build_dir"
