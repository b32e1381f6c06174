#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the window: under a virtual display the
# built zintaro opens res/zintaro-icon.png, a left drag marks a square and the preview appears.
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
# The picture starts below the menu bar and the tool bar; drag over the sun and the square.
xdotool mousemove $((X + 40)) $((Y + 110)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((X + 40 + 24 * step)) $((Y + 110 + 24 * step))
  sleep 0.05
done
xdotool mouseup 1
xdotool mousemove $((X + WIDTH - 20)) $((Y + HEIGHT - 40))
sleep 0.5
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "wrote $out (${WIDTH}x${HEIGHT})"
