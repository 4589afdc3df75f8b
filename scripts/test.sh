#!/usr/bin/env bash
# Sets up and builds as scripts/setup.sh does, then runs the whole test suite. The window tests
# run on a virtual display (Xvfb) of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cd "$root/build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2
