#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# --sanitize builds and runs it with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh" --test
build_dir=$("$root/scripts/configure-build.sh" "$@" | tail -n 1)
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
