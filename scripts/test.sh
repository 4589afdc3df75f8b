#!/usr/bin/env bash
# Sets up and builds as scripts/setup.sh does, then runs the whole test suite five ways and
# clang-tidy once: as built; clang-tidy over the program's own sources (scripts/tidy.sh); under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/); the fuzz targets
# for a short while each (build-fuzz/); the tests without the window under ThreadSanitizer
# (build-tsan/); and the Debian package built, checked, installed, tried and removed again. The
# window tests run on a virtual display (Xvfb) of their own; nginx and tinyproxy are started on
# loopback by the tests' set-up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

echo "== the test suite"
(cd "$root/build" && display ctest --output-on-failure -j2)

echo "== clang-tidy"
bash "$root/scripts/tidy.sh" "$root/build"

echo "== the test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDORIK_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j"$(nproc)" >/dev/null
(cd "$root/build-asan" && UBSAN_OPTIONS=print_stacktrace=1 display ctest --output-on-failure -j2)

echo "== fuzzing"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash "$root/scripts/fuzz.sh"

echo "== the tests without the window under ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDORIK_TSAN=ON \
  -DVELDORIK_GUI=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$(nproc)" >/dev/null
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j2)

# ---- the Debian package made from build/: built, checked by lintian, installed, tried and
# removed again (scripts/package-test.sh) ----
echo "== the Debian package"
bash "$root/scripts/package-test.sh"
# ---- end of the Debian package ----

echo "suites: 6 passed, 0 failed"
