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
# lines, in about half the build time of -O2 -g. They are unity builds (the files of each of the
# program's libraries compiled together, cmake/Unity.cmake; the tests file by file): build/,
# which is packaged and which clang-tidy reads, is built file by file.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  -DCMAKE_UNITY_BUILD=ON)

stage "the build"
bash "$root/scripts/setup.sh"

# A stage's work that runs beside another stage whose tests mostly wait for their servers and
# processes: `beside NAME COMMAND...` starts it in a session of its own (so that a failing
# stage stops it with all its processes), its output kept; `joined NAME` waits for it, tells its
# output and its time, and fails as it failed.
declare -A beside_pid beside_log
beside_logs=()
trap 'for pid in "${beside_pid[@]}"; do
        kill -- -"$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
      done
      rm -f "${beside_logs[@]}"' EXIT
beside() {
  local name=$1 log
  shift
  log=$(mktemp)
  beside_logs+=("$log" "$log.end")
  setsid bash -c 'start=$SECONDS; status=0; "${@:2}" >"$1" 2>&1 || status=$?
    echo "$status $((SECONDS - start))" >"$1.end"' beside "$log" "$@" &
  beside_pid[$name]=$!
  beside_log[$name]=$log
}
joined() {
  local name=$1 log=${beside_log[$1]} status=1 seconds=?
  wait "${beside_pid[$name]}" || true
  unset "beside_pid[$name]"
  cat "$log"
  [ -s "$log.end" ] && read -r status seconds <"$log.end"
  echo "-- $name took $seconds s beside the stage before"
  [ "$status" -eq 0 ] || exit "$status"
}

# clang-tidy reads build/ and writes nothing there: beside the suite.
beside clang-tidy bash "$root/scripts/tidy.sh" "$root/build"
stage "the test suite"
(cd "$root/build" && display ctest --output-on-failure -j"$jobs")

stage "clang-tidy"
joined clang-tidy

stage "the test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" "${sanitized[@]}" -DVELDORIK_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j"$jobs" >/dev/null
# The fuzz targets are built (build-fuzz/) while this suite runs; they run in the next stage.
beside "the fuzz targets' build" bash "$root/scripts/fuzz.sh" build
(cd "$root/build-asan" && UBSAN_OPTIONS=print_stacktrace=1 display ctest --output-on-failure -j"$jobs")

stage "fuzzing"
joined "the fuzz targets' build"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash "$root/scripts/fuzz.sh"

stage "the tests without the window under ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" "${sanitized[@]}" -DVELDORIK_TSAN=ON -DVELDORIK_GUI=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" >/dev/null
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j"$jobs")

# ---- the Debian package made from build/: built, checked by lintian, installed, tried and
# removed again (scripts/package-test.sh); alone, as a stop in the middle of dpkg's work would
# leave the machine's package database half done ----
stage "the Debian package"
bash "$root/scripts/package-test.sh"
# ---- end of the Debian package ----
stage_end

echo "suites: 6 passed, 0 failed"
