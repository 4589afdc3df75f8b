#!/usr/bin/env bash
# Makes docs/screenshot.png: the program's window on a virtual display, as the README shows it.
# Run as root it shows the window without the browser panel, unless QTWEBENGINE_DISABLE_SANDBOX
# is set in the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
if [ ! -x /usr/bin/import ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends imagemagick
fi
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1100x700x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$root/build/app/veldorik" >/dev/null 2>&1 &
app=$!
sleep "${SCREENSHOT_WAIT:-8}"
# Without a window manager the window has no frame: its client area is 868 x 482 at 124, 117.
DISPLAY=$display /usr/bin/import -window root -crop 868x482+124+117 +repage "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
