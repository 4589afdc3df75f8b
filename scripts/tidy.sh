#!/usr/bin/env bash
# clang-tidy over the program's own sources (check/ cli/ ui/ app/ and their headers) with the
# checks of .clang-tidy, every finding an error. It reads the compile commands and the generated
# headers of a build, build/ unless another build folder is given (scripts/setup.sh makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy.sh: no $build/compile_commands.json; build first (scripts/setup.sh)" >&2
  exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

# The translation units of the program itself; the tests, benchmarks and generated files have
# their own rules.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep -E "^$root/(check|cli|ui|app)/" | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy.sh: no sources of check/ cli/ ui/ app/ in $build/compile_commands.json" >&2
  exit 2
fi

# One file a process, as many at a time as the machine has cores. The header filter
# keeps the project's headers in and the build folder's generated ones out.
printf '%s\0' "${files[@]}" |
  xargs -0 -P"$(nproc)" -n1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' \
    --header-filter="^$root/(check|cli|ui|app)/" 2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2) ||
  { echo "tidy.sh: clang-tidy found the problems above" >&2; exit 1; }
echo "tidy.sh: ${#files[@]} files clean"
