#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the window: under a virtual display the
# built zintaro opens res/zintaro-icon.png, zooms it to 150 %, a left drag marks a square and the
# preview appears; the status bar tells the picture's size, the zoom and the square.
# Needs a build (scripts/build.sh) and the packages of scripts/setup.sh (xvfb, xdotool,
# imagemagick). Usage: scripts/screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
mkdir -p "$(dirname "$out")"

if [ -z "${ZINTARO_SCREENSHOT_DISPLAY:-}" ]; then
  exec env ZINTARO_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-screen 0 800x600x24" "$0" "$out"
fi

build/qt/zintaro res/zintaro-icon.png &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
win=
for _ in $(seq 50); do
  win=$(xdotool search --onlyvisible --name '^Zintaro$' 2>/dev/null | head -n1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "screenshot: the window did not appear" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool windowfocus "$win"
xdotool key ctrl+plus
sleep 0.5
# The picture starts below the menu bar and the tool bar; drag around the sun.
xdotool mousemove $((X + 222)) $((Y + 90)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((X + 222 + 26 * step)) $((Y + 90 + 26 * step))
  sleep 0.05
done
xdotool mouseup 1
xdotool mousemove $((X + WIDTH - 20)) $((Y + HEIGHT - 40))
sleep 0.5
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "wrote $out (${WIDTH}x${HEIGHT})"
