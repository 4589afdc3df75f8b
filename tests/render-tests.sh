#!/usr/bin/env bash
# The tests that start the browser engine. Chromium with its sandbox on refuses root, and CI runs
# as root: as root, this first sees both programs refuse --render there, then runs the test
# program as a plain user made for it (the build tree readable by it).
#   render-tests.sh TEST_PROGRAM RENDERER CHECKER
set -euo pipefail
test_program=$1
renderer=$2
checker=$3

as_plain_user() {
  local user=veldorik-tests
  if [ "$(id -u)" != 0 ]; then
    "$@"
    return
  fi
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  setpriv --reuid="$user" --regid="$user" --clear-groups -- env HOME=/tmp "$@"
}

if [ "$(id -u)" = 0 ]; then
  # Refused at once, before the engine exists, with the status that says why.
  status=0
  "$renderer" 512 </dev/null 2>/dev/null || status=$?
  if [ "$status" != 5 ]; then
    echo "the renderer under root ended with $status, not 5" >&2
    exit 1
  fi
  pages=$(mktemp)
  trap 'rm -f "$pages"' EXIT
  echo "http://127.0.0.1:9/" >"$pages"
  status=0
  err=$("$checker" --live --render --target mysite.test "$pages" 2>&1 >/dev/null) || status=$?
  if [ "$status" != 2 ] || ! grep -q "as root" <<<"$err"; then
    echo "the checker with --render under root ended with $status, saying: $err" >&2
    exit 1
  fi
fi
as_plain_user "$test_program"
