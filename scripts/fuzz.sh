#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and gives each a short run on a copy of
# its seed corpus (tests/fuzz/corpus/). FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELDORIK_FUZZ=ON -DVELDORIK_GUI=OFF -DVELDORIK_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" >/dev/null
for corpus in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  work="$out/corpus/$name"
  mkdir -p "$work"
  cp -n "$corpus"* "$work/" 2>/dev/null || true
  echo "fuzzing $name for ${FUZZ_SECONDS:-20} s"
  if ! "$out/tests/fuzz/fuzz_$name" -max_total_time="${FUZZ_SECONDS:-20}" -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$out/fuzz_$name-" "$work" >"$out/fuzz_$name.log" 2>&1; then
    tail -n 60 "$out/fuzz_$name.log"
    echo "fuzz_$name found a failure; the input is in $out"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units' "$out/fuzz_$name.log"
done
echo "fuzzing: all targets ran clean"
