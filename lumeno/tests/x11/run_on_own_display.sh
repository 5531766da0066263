#!/usr/bin/env bash
# Runs a command on an X display of its own, a fresh Xvfb (of OWN_DISPLAY_SCREEN, 1280x1024x24
# unless set); with --wayland also beside a headless Weston of its own, named in
# WAYLAND_DISPLAY; with --openbox under the openbox window manager. The servers end with the
# command, whose exit code is kept. A server that is not installed skips the run (exit 77).
set -euo pipefail
wayland=false
openbox=false
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --wayland) wayland=true ;;
    --openbox) openbox=true ;;
    *) echo "run_on_own_display.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
needed=(Xvfb)
$wayland && needed+=(weston)
$openbox && needed+=(openbox)
for program in "${needed[@]}"; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIPPED: $program is not installed (scripts/setup-debian.sh --test installs it)" >&2
    exit 77
  fi
done
work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until the file exists and is not empty; fails with the server's log otherwise.
wait_for() {
  for _ in $(seq 200); do
    [[ -e "$1" ]] && return 0
    sleep 0.05
  done
  cat "$2" >&2
  return 1
}

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${OWN_DISPLAY_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
servers+=($!)
for _ in $(seq 200); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
[[ -s "$work/display" ]] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

if $wayland; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export WAYLAND_DISPLAY=wayland-test
  weston --backend=headless-backend.so --use-pixman --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    >"$work/weston.log" 2>&1 &
  servers+=($!)
  wait_for "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY.lock" "$work/weston.log"
  wait_for "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "$work/weston.log"
fi
if $openbox; then
  # openbox runs its --startup command once it manages the screen.
  openbox --sm-disable --startup "touch $work/openbox-ready" \
    >"$work/openbox.log" 2>&1 &
  servers+=($!)
  wait_for "$work/openbox-ready" "$work/openbox.log"
fi
"$@"
