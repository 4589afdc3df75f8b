#!/usr/bin/env bash
# Sets up and builds as scripts/setup.sh does, then runs the whole test suite five ways and
# clang-tidy once: as built; clang-tidy over the program's own sources (scripts/tidy.sh); under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/); the fuzz targets
# for a short while each (build-fuzz/); the tests without the window under ThreadSanitizer
# (build-tsan/); and the Debian package built, checked, installed, tried and removed again. The
# window tests run on a virtual display (Xvfb) of their own; nginx and tinyproxy are started on
# loopback by the tests' set-up. clang-tidy runs beside the first suite; each stage's time is told
# ("== stage NAME: N s"); bench/README.md ("CI's time") has the stages' times and what keeps
# them short.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

# Each stage is announced with "== NAME" and ends with "== stage NAME: N s", its time.
stage_name=
stage_start=0
stage() {
  stage_end
  stage_name=$1
  stage_start=$SECONDS
  echo "== $stage_name"
}
stage_end() {
  [ -z "$stage_name" ] || echo "== stage $stage_name: $((SECONDS - stage_start)) s"
  stage_name=
}

# Runs a command as a user who is not root, for the tests of what refuses to run as root (the
# browser engine's sandbox): the user veldorik-ci is made the first time, and the command runs
# in its home with the environment given on the line, e.g. as_plain_user env A=1 ctest -R x.
# Unused by the stages of today.
as_plain_user() {
  local user=veldorik-ci
  if [ "$(id -u)" -ne 0 ]; then
    "$@"
    return
  fi
  id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  setpriv --reuid="$user" --regid="$user" --init-groups --reset-env -- \
    env HOME="$(getent passwd "$user" | cut -d: -f6)" "$@"
}

# The sanitizer and fuzz builds are built at -O1 with line tables only (-g1): what the sanitizers
# advise, every access and operation still checked, and each report's stack with its files and
# lines, in about half the build time of -O2 -g.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

stage "the build"
bash "$root/scripts/setup.sh"

# clang-tidy reads build/ as the suite does and writes nothing there; the suite mostly waits for
# its servers and processes, so clang-tidy runs beside it, its findings told after the suite's.
tidy_log=$(mktemp)
# In a session of its own, so that a failing suite stops it with all its clang-tidy processes.
setsid bash -c 'start=$SECONDS; status=0; bash "$1" "$2" >"$3" 2>&1 || status=$?
  echo "$status $((SECONDS - start))" >"$3.end"' tidy "$root/scripts/tidy.sh" "$root/build" \
  "$tidy_log" &
tidy_pid=$!
trap 'kill -- -"$tidy_pid" 2>/dev/null || true; rm -f "$tidy_log" "$tidy_log.end"' EXIT

stage "the test suite"
(cd "$root/build" && display ctest --output-on-failure -j"$jobs")

stage "clang-tidy"
wait "$tidy_pid" || true
cat "$tidy_log"
read -r tidy_status tidy_seconds <"$tidy_log.end"
echo "clang-tidy took $tidy_seconds s beside the test suite"
[ "$tidy_status" -eq 0 ] || exit "$tidy_status"

stage "the test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" "${sanitized[@]}" -DVELDORIK_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j"$jobs" >/dev/null
(cd "$root/build-asan" && UBSAN_OPTIONS=print_stacktrace=1 display ctest --output-on-failure -j"$jobs")

stage "fuzzing"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash "$root/scripts/fuzz.sh"

stage "the tests without the window under ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" "${sanitized[@]}" -DVELDORIK_TSAN=ON -DVELDORIK_GUI=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" >/dev/null
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j"$jobs")

# ---- the Debian package made from build/: built, checked by lintian, installed, tried and
# removed again (scripts/package-test.sh) ----
stage "the Debian package"
bash "$root/scripts/package-test.sh"
# ---- end of the Debian package ----
stage_end

echo "suites: 6 passed, 0 failed"
