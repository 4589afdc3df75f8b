#!/usr/bin/env bash
# Checks the systemd user units of docs/systemd/ with systemd-analyze verify, the checker they
# start being the one just built. Exit 77 (skipped) where systemd-analyze is not there.
set -euo pipefail
units=$1
checker=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: systemd-analyze is not installed (the package systemd)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
cp "$units/veldorik-check.timer" "$work/"
sed "s|/usr/bin/veldorik-check|$checker|" "$units/veldorik-check.service" >"$work/veldorik-check.service"
# The manual page is not installed in the build tree: its Documentation= line is not looked up.
if ! XDG_RUNTIME_DIR="$work/runtime" HOME="$work" systemd-analyze --user --man=no verify \
    "$work/veldorik-check.timer" "$work/veldorik-check.service" 2>"$work/errors"; then
  cat "$work/errors"
  echo "systemd-analyze verify refused the units"
  exit 1
fi
if [ -s "$work/errors" ]; then
  cat "$work/errors"
  echo "systemd-analyze verify had something to say about the units"
  exit 1
fi
echo "the units are valid"
