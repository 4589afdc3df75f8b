#!/usr/bin/env bash
# Sets up and builds as scripts/setup.sh does, then starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
exec "$root/build/app/veldorik"
