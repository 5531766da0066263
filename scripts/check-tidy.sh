#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy (bugprone and performance checks, findings
# are errors) over the program sources of both programs, with the compile commands of
# build/ (configured and built first, so generated headers exist).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$("$root/scripts/configure-build.sh" | tail -n 1)
run-clang-tidy -p "$build_dir" -quiet -j "$(nproc)" "$root/(lumeno|vellumin)/src/"
echo "clang-tidy: no findings"
