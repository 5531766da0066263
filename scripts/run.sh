#!/usr/bin/env bash
# Installs what is missing, builds, and starts lumeno (arguments are passed on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh"
build_dir=$("$root/scripts/configure-build.sh" | tail -n 1)
exec "$build_dir/lumeno/lumeno" "$@"
