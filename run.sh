#!/usr/bin/env bash
# Builds Velunra and starts it. Arguments pass through (none means /S).
# Without a display it starts a virtual one, lets the saver run a few seconds
# and saves a screenshot to build/screenshot.png.
set -euo pipefail
VELUNRA_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$VELUNRA_ROOT/scripts/setup.sh"
velunra_install "${VELUNRA_PACKAGES[@]}"
velunra_build "$VELUNRA_ROOT/build" --target velunra
exe="$VELUNRA_ROOT/build/velunra"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$exe" "$@"
fi

velunra_install imagemagick
echo "No display: starting a virtual one."
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 +extension GLX -nolisten tcp -noreset 2>/dev/null)
read -r -u 3 number
export DISPLAY=":$number"
xvfb_pid=$(pgrep -n -f "Xvfb -displayfd 1 -screen 0 1280x800x24") || true
"$exe" "$@" &
saver=$!
sleep 5
shot="$VELUNRA_ROOT/build/screenshot.png"
xwd -root -silent | convert xwd:- "$shot"
kill "$saver" 2>/dev/null || true
wait "$saver" 2>/dev/null || true
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
echo "Screenshot: $shot"
