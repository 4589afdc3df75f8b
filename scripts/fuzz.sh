#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and gives each a short run on a copy of
# its seed corpus (tests/fuzz/corpus/). FUZZ_SECONDS sets the time per target (default 20).
# Only the fuzz targets and what they link are built, at -O1 with line tables (what libFuzzer
# advises), as a unity build of the program's libraries (cmake/Unity.cmake); the targets run as
# many at a time as the machine has cores, each for its full time, and their results are told in
# the corpus's order. `fuzz.sh build` only builds them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON \
  -DVELDORIK_FUZZ=ON -DVELDORIK_GUI=OFF -DVELDORIK_TESTS=OFF >/dev/null
names=()
for corpus in "$root"/tests/fuzz/corpus/*/; do
  names+=("$(basename "$corpus")")
done
cmake --build "$out" -j"$(nproc)" --target "${names[@]/#/fuzz_}" >/dev/null
[ "${1:-}" != build ] || exit 0

# One target's run: its corpus copied, its log in build-fuzz/, its status in build-fuzz/NAME.status.
fuzz_one() {
  local name=$1 work="$out/corpus/$1" status=0
  mkdir -p "$work"
  cp -n "$root/tests/fuzz/corpus/$name/"* "$work/" 2>/dev/null || true
  "$out/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$out/fuzz_$name-" "$work" >"$out/fuzz_$name.log" 2>&1 ||
    status=$?
  echo "$status" >"$out/fuzz_$name.status"
}
export -f fuzz_one
export out root seconds
rm -f "$out"/fuzz_*.status
echo "fuzzing ${#names[@]} targets for $seconds s each, $(nproc) at a time"
printf '%s\0' "${names[@]}" | xargs -0 -P"$(nproc)" -n1 bash -c 'fuzz_one "$1"' fuzz_one

failed=0
for name in "${names[@]}"; do
  echo "fuzzed $name for $seconds s"
  if [ "$(cat "$out/fuzz_$name.status" 2>/dev/null)" != 0 ]; then
    tail -n 60 "$out/fuzz_$name.log"
    echo "fuzz_$name found a failure; the input is in $out"
    failed=1
    continue
  fi
  grep -E 'stat::number_of_executed_units' "$out/fuzz_$name.log"
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzing: all targets ran clean"
